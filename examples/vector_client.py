#!/usr/bin/env python3
"""Reads one record from the vector publication service (brt-analyzer vector serve).

The service listens on a Unix-domain SOCK_SEQPACKET socket; every 4-byte request is
answered with the latest 24-byte record, little-endian:
int32 CantDePlanos, float Rpm, Amp1, Fase1, Amp2, Fase2.
The socket path is $BRT_VECTOR_PIPE_PATH, else "$XDG_RUNTIME_DIR/Brantel.Vector 1.00",
else "/tmp/brt-<uid>/Brantel.Vector 1.00"; or give it as the first argument.
"""
import os
import socket
import struct
import sys

PIPE_NAME = "Brantel.Vector 1.00"
RECORD = struct.Struct("<i5f")  # 24 bytes


def default_path():
    if os.environ.get("BRT_VECTOR_PIPE_PATH"):
        return os.environ["BRT_VECTOR_PIPE_PATH"]
    folder = os.environ.get("XDG_RUNTIME_DIR") or "/tmp/brt-%d" % os.geteuid()
    return os.path.join(folder, PIPE_NAME)


def read_record(path):
    with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as sock:
        sock.settimeout(3.0)
        sock.connect(path)
        # Trust only a service of this user: another user may have bound the name.
        ucred = struct.unpack("3i", sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i")))
        if ucred[1] != os.geteuid():
            raise RuntimeError("served by a process of user %d, not of this user" % ucred[1])
        sock.send(b"\0\0\0\0")  # any 4 bytes ask for the record
        reply = sock.recv(RECORD.size + 1)
    if len(reply) != RECORD.size:
        raise RuntimeError("%s: reply of %d bytes, a record has %d" % (path, len(reply), RECORD.size))
    return dict(zip(("CantDePlanos", "Rpm", "Amp1", "Fase1", "Amp2", "Fase2"), RECORD.unpack(reply)))


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else default_path()
    try:
        record = read_record(path)
    except (OSError, RuntimeError) as error:
        sys.exit("vector_client: %s: %s" % (path, error))
    for name, value in record.items():
        print("%-12s %s" % (name, value))
