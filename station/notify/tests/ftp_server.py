#!/usr/bin/python3
"""An FTP server on loopback for the upload tests, on a free port it prints as "PORT <n>".

Modes:
  user ROOT USER PASSWORD HOME [PERM]
                                a user whose login folder is HOME (a folder under ROOT, so PWD
                                answers HOME, not "/"), with pyftpdlib's permissions PERM
                                (default: writes allowed)
  anon ROOT                     anonymous logins into ROOT, writes allowed
  hung                          accepts connections and never says a word

The server ends when its standard input closes (the test that started it has gone).
"""

import logging
import os
import socket
import sys
import threading


def end_with_stdin():
    def watch():
        while sys.stdin.buffer.read(1024):
            pass
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def announce(port):
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()


def run_hung():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    announce(listener.getsockname()[1])
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)  # kept open, never answered


def run_ftp(mode, args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    home = "/"
    if mode == "user":
        root, user, password, home = args[:4]
        perm = args[4] if len(args) > 4 else "elradfmwMT"
        authorizer.add_user(user, password, root, perm=perm)
    else:
        (root,) = args
        authorizer.add_anonymous(root, perm="elradfmw")

    class Handler(FTPHandler):
        def on_login(self, username):
            self.fs.cwd = home

    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), Handler)
    announce(server.socket.getsockname()[1])
    server.serve_forever(timeout=0.2)


def main():
    end_with_stdin()
    mode = sys.argv[1]
    if mode == "hung":
        run_hung()
    elif mode in ("user", "anon"):
        run_ftp(mode, sys.argv[2:])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
