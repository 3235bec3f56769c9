#!/usr/bin/env python3
"""A POP3 server on loopback that cuts the connection in the middle of message 3.

Prints its port on the first line. A dovecot cannot be made to drop a connection half
way through a message on cue; this small server does only that.
"""
import os
import socket
import sys

MESSAGE = b"From: a@example.com\r\nSubject: message %d\r\n\r\nbody %d\r\n"

server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(1)
os.write(1, b"%d\n" % server.getsockname()[1])
connection, _ = server.accept()
stream = connection.makefile("rb")
connection.sendall(b"+OK ready\r\n")
for line in stream:
    words = line.decode().strip().split()
    command = words[0].upper() if words else ""
    if command == "CAPA":
        connection.sendall(b"+OK\r\nUSER\r\nUIDL\r\nTOP\r\n.\r\n")
    elif command in ("USER", "PASS", "NOOP"):
        connection.sendall(b"+OK\r\n")
    elif command == "STAT":
        connection.sendall(b"+OK 3 300\r\n")
    elif command == "UIDL":
        connection.sendall(b"+OK %s uid-%s\r\n" % (words[1].encode(), words[1].encode()))
    elif command in ("TOP", "RETR"):
        n = int(words[1])
        if n == 3:
            connection.sendall(b"+OK\r\nFrom: a@example.com\r\nSubject: cut\r\n")
            connection.close()
            sys.exit(0)
        connection.sendall(b"+OK\r\n" + MESSAGE % (n, n) + b".\r\n")
    elif command == "QUIT":
        connection.sendall(b"+OK\r\n")
        break
    else:
        connection.sendall(b"-ERR unknown\r\n")
