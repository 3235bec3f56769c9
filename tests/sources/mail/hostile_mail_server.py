#!/usr/bin/env python3
"""A POP3 or IMAP server on loopback that announces more than it should.

Usage: hostile_mail_server.py MODE. Prints its port on the first line, then serves one
connection after another until it is killed. Modes:
  imap-exists    EXAMINE says "* 100000000 EXISTS"; message 1 is there, message 2 is not
  imap-overflow  EXAMINE says "* 4294967296 EXISTS" (more than a message number can be)
  imap-literals  the FETCH of message 1 holds many large literals besides the message
  imap-plain     an ordinary one-message mailbox without STARTTLS
  pop3-endless   STAT says 2 messages; the UIDL list never ends
  pop3-cut       STAT says 3 messages; the connection is cut in the middle of message 3
                 (a dovecot cannot be made to drop a connection half way on cue)
"""
import os
import socket
import sys

MODE = sys.argv[1]
MESSAGE = b"From: a@example.com\r\nSubject: message %d\r\n\r\nbody %d\r\n"


def imap(connection, stream):
    connection.sendall(b"* OK hostile IMAP ready\r\n")
    exists = {"imap-exists": 100000000, "imap-overflow": 4294967296}.get(MODE, 1)
    for line in stream:
        words = line.decode("latin-1").strip().split()
        if len(words) < 2:
            continue
        tag, command = words[0].encode(), words[1].upper()
        if command == "CAPABILITY":
            connection.sendall(b"* CAPABILITY IMAP4rev1\r\n" + tag + b" OK done\r\n")
        elif command == "LOGIN":
            connection.sendall(tag + b" OK logged in\r\n")
        elif command in ("EXAMINE", "SELECT"):
            connection.sendall(b"* %d EXISTS\r\n" % exists + tag + b" OK [READ-ONLY] done\r\n")
        elif command == "FETCH":
            n = int(words[2])
            if n > 1:
                connection.sendall(tag + b" NO no such message\r\n")
                continue
            body = MESSAGE % (n, n)
            if MODE == "imap-literals":
                # Fourteen literals of 20 MB: more than any one message may be.
                chunk = b"x" * (20 * 1024 * 1024)
                connection.sendall(b"* 1 FETCH (UID 7")
                for i in range(14):
                    connection.sendall(b" X-%d {%d}\r\n" % (i, len(chunk)) + chunk)
                connection.sendall(b")\r\n" + tag + b" OK done\r\n")
                continue
            connection.sendall(b"* 1 FETCH (UID 7 BODY[] {%d}\r\n" % len(body) + body + b")\r\n" + tag + b" OK done\r\n")
        elif command == "LOGOUT":
            connection.sendall(b"* BYE\r\n" + tag + b" OK bye\r\n")
            return
        else:
            connection.sendall(tag + b" BAD unknown\r\n")


def pop3(connection, stream):
    connection.sendall(b"+OK hostile POP3 ready\r\n")
    for line in stream:
        words = line.decode("latin-1").strip().split()
        command = words[0].upper() if words else ""
        if command == "CAPA":
            connection.sendall(b"+OK\r\nUSER\r\nUIDL\r\nTOP\r\n.\r\n")
        elif command in ("USER", "PASS", "NOOP"):
            connection.sendall(b"+OK\r\n")
        elif command == "STAT":
            connection.sendall(b"+OK 3 300\r\n" if MODE == "pop3-cut" else b"+OK 2 200\r\n")
        elif command == "UIDL" and len(words) == 1:
            connection.sendall(b"+OK\r\n")
            n = 0
            while True:
                n += 1
                connection.sendall(b"".join(b"%d uid-%d\r\n" % (n + i, n + i) for i in range(1000)))
                n += 1000
        elif command == "UIDL":
            connection.sendall(b"+OK %s uid-%s\r\n" % (words[1].encode(), words[1].encode()))
        elif command in ("TOP", "RETR"):
            n = int(words[1])
            if MODE == "pop3-cut" and n == 3:
                connection.sendall(b"+OK\r\nFrom: a@example.com\r\nSubject: cut\r\n")
                return
            connection.sendall(b"+OK\r\n" + MESSAGE % (n, n) + b".\r\n")
        elif command == "QUIT":
            connection.sendall(b"+OK\r\n")
            return
        else:
            connection.sendall(b"-ERR unknown\r\n")


server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(4)
os.write(1, b"%d\n" % server.getsockname()[1])
while True:
    connection, _ = server.accept()
    try:
        with connection, connection.makefile("rb") as stream:
            (pop3 if MODE.startswith("pop3") else imap)(connection, stream)
    except (BrokenPipeError, ConnectionResetError):
        pass
