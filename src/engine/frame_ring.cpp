#include "engine/frame_ring.h"

namespace engine {

// Static for the life of the process: the stream motors of every instrument write here.
alignas(64) uint8_t m_FrameBuffer[kFrameBufferBytes];
uint32_t m_FrameErrBuf[kGapMarks];
uint32_t m_FrameErrLen[kGapMarks];

}  // namespace engine
