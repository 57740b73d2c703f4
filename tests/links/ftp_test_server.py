#!/usr/bin/env python3
"""A loopback FTP server for the FTP link tests.

    ftp_test_server.py ROOT USER PASSWORD MODE

MODE: normal, refuse-data (passive replies name a port nobody listens on),
die-mid-upload (the process ends after 200 KB of an upload).
Prints the control port on stdout once it listens.
"""
import logging
import os
import socket
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

root, user, password, mode = sys.argv[1:5]


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class DyingDTP(DTPHandler):
    def handle_read(self):
        DTPHandler.handle_read(self)
        if self.tot_bytes_received > 200 * 1024:
            os._exit(0)

    handle_read_event = handle_read  # the base class binds the event to its own method


class Handler(FTPHandler):
    def ftp_EPSV(self, line):
        if mode != "refuse-data":
            return FTPHandler.ftp_EPSV(self, line)
        self.respond("229 Entering extended passive mode (|||%d|)." % closed_port())

    def ftp_PASV(self, line):
        if mode != "refuse-data":
            return FTPHandler.ftp_PASV(self, line)
        p = closed_port()
        self.respond("227 Entering passive mode (127,0,0,1,%d,%d)." % (p >> 8, p & 255))


logging.basicConfig(level=logging.ERROR)
Handler.auth_failed_timeout = 0
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
Handler.authorizer = authorizer
if mode == "die-mid-upload":
    Handler.dtp_handler = DyingDTP
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
