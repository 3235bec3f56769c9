#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that goes silent: it forwards between a client and a
database server until the server has sent STALL_AFTER bytes on one connection, then
stops forwarding in both directions and holds that connection open, as a stopped server
or a firewall that drops the connection's packets would. New connections are forwarded
as usual.

Usage: silent_proxy.py LISTEN_PORT TARGET_PORT STALL_AFTER
"""

import socket
import sys
import threading


def pump(source, target, limit, stalled):
    """Copies source to target; with a limit, goes silent once limit bytes went over."""
    sent = 0
    try:
        while not stalled.is_set():
            data = source.recv(65536)
            if not data:
                break
            if stalled.is_set():
                break
            if limit is not None and sent + len(data) >= limit:
                target.sendall(data[: limit - sent])
                stalled.set()
                break
            target.sendall(data)
            sent += len(data)
    except OSError:
        return
    if stalled.is_set():
        # Silent: neither side hears anything more, and the sockets stay open.
        threading.Event().wait()
    try:
        target.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def serve(client, target_port, stall_after):
    server = socket.create_connection(("127.0.0.1", target_port))
    stalled = threading.Event()
    threading.Thread(target=pump, args=(client, server, None, stalled), daemon=True).start()
    threading.Thread(target=pump, args=(server, client, stall_after, stalled), daemon=True).start()


def main():
    listen_port, target_port, stall_after = (int(a) for a in sys.argv[1:4])
    listener = socket.create_server(("127.0.0.1", listen_port))
    while True:
        client, _ = listener.accept()
        serve(client, target_port, stall_after)


if __name__ == "__main__":
    main()
