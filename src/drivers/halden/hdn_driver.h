// The Halden instrument during a run: the control procedure HdnRwcMotor on the
// engine's request thread (open the FTDI device, check the driver version, identify,
// check the test, program, start, keep alive every 50 ms, stop) and the stream decoder
// HdnFdoMotor on the engine's stream thread. Both run instrument kind 2
// (register_halden.cpp).
//
// Concurrency: once the decoder runs, every FTDI call of either thread is made holding
// m_HdnLock, and the device is closed holding it; a thread that takes the lock after
// the close makes no call and treats the device as gone. The decoder waits for data
// outside the lock. m_HdnCxFlg is set by the control thread before it takes the lock
// for the orderly stop, and read by the decoder without the lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "boundary/entities.h"
#include "drivers/halden/ftdi.h"
#include "drivers/halden/hdn_program.h"
#include "platform/event.h"

namespace halden {

// --- driver state, one instance ---
extern std::unique_ptr<FtdiDevice> m_HdnHandle;  // kept after its close until the next open
extern std::mutex m_HdnLock;
extern bool m_HdnAbierto;                        // m_HdnHandle is open; guarded by m_HdnLock
extern platform::Event m_HdnRcvEvent;            // auto: data bytes arrived
extern std::atomic<bool> m_HdnCxFlg;             // an orderly stop has begun
extern strSlaveID m_HdnId;
extern strSettingsFct m_HdnFct;
extern strSettingsCfg m_HdnCfg;

// The FTDI layer as the settings choose it (FtdiBackend, FtdiSocketPath,
// FtdiReportedVersion).
FtdiConfig HdnFtdiConfig();

// The configured points' Canal/Iepe, the triggers' EnCanal/TriggerIndex/Canal and the
// rate, from the live measurement model.
HdnEntradas HdnLeerEntradas();

// The steps of the control procedure, on the open m_HdnHandle; false on failure.
bool HdnRwcRead(uint32_t direccion, uint16_t cantidad, void* datos);
bool HdnRwcWrite(uint32_t direccion, uint16_t cantidad, const void* datos);
bool HdnDriverCheck();
bool HdnMotorConnect(Corvel::Brantel::Analyzer::Entitys::Equipo& eqp);
bool HdnMotorConfig(const HdnEntradas& in);
bool HdnStart();

// Why the last connect failed, in words (the callback carries only the error type);
// empty after a connect that succeeded.
std::string HdnUltimoProblema();

void HdnRwcMotor();
void HdnFdoMotor();

}  // namespace halden
