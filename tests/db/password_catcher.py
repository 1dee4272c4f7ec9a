#!/usr/bin/env python3
"""A server that only pretends to be MariaDB, to see what a client gives away at login.

It takes connections on 127.0.0.1, one after the other, greets each as MariaDB would, offering
TLS when given a certificate and its key, reads the login, and then asks the client to switch to
another authentication plugin (mysql_clear_password unless told otherwise), whose first answer
would be the password itself. It then refuses the login. With --tls-broken it offers TLS and
answers a client that takes it with bytes that are no TLS at all; with --silent it never
answers the login, and waits for the client to give up.

  password_catcher.py DIR [--plugin NAME] [--tls CERT KEY | --tls-broken] [--silent]
                      [--connections N]

The port it listens on goes to DIR/port once it listens. After N connections (1 unless told),
or 10 s without one, DIR/report gets a line for each connection, of three words: "tls" or
"plain", the client's answer to the switch in hex ("-" when none came), and every byte the
client sent (after TLS, the decrypted ones) in hex ("-" for none).
"""
import os
import socket
import ssl
import struct
import sys

CLIENT_LONG_PASSWORD = 1
CLIENT_CONNECT_WITH_DB = 8
CLIENT_PROTOCOL_41 = 0x200
CLIENT_SSL = 0x800
CLIENT_TRANSACTIONS = 0x2000
CLIENT_SECURE_CONNECTION = 0x8000
CLIENT_MULTI_RESULTS = 1 << 17
CLIENT_PLUGIN_AUTH = 1 << 19
CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA = 1 << 21

SCRAMBLE = b"0123456789abcdefghij"


class Peer:
    def __init__(self, sock):
        self.sock = sock
        self.received = bytearray()
        self.seq = 0

    def read_exact(self, n):
        data = bytearray()
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        self.received += data
        return bytes(data)

    def read_packet(self):
        header = self.read_exact(4)
        length = header[0] | header[1] << 8 | header[2] << 16
        self.seq = (header[3] + 1) & 0xFF
        return self.read_exact(length)

    def write_packet(self, payload):
        self.sock.sendall(struct.pack("<I", len(payload))[:3] + bytes([self.seq]) + payload)
        self.seq = (self.seq + 1) & 0xFF


def greeting(capabilities):
    return (b"\x0a" + b"5.5.5-10.11.0-MariaDB\x00" + struct.pack("<I", 7) + SCRAMBLE[:8] + b"\x00"
            + struct.pack("<H", capabilities & 0xFFFF) + b"\x2d" + struct.pack("<H", 2)
            + struct.pack("<H", capabilities >> 16) + bytes([len(SCRAMBLE) + 1]) + b"\x00" * 10
            + SCRAMBLE[8:] + b"\x00" + b"mysql_native_password\x00")


def serve(conn, plugin, cert, broken_tls, silent):
    report = {"tls": False, "switch_answer": None, "received": None}
    peer = Peer(conn)
    try:
        capabilities = (CLIENT_LONG_PASSWORD | CLIENT_CONNECT_WITH_DB | CLIENT_PROTOCOL_41 | CLIENT_TRANSACTIONS
                        | CLIENT_SECURE_CONNECTION | CLIENT_MULTI_RESULTS | CLIENT_PLUGIN_AUTH
                        | CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA | (CLIENT_SSL if cert or broken_tls else 0))
        peer.write_packet(greeting(capabilities))
        login = peer.read_packet()
        if len(login) == 32 and struct.unpack("<I", login[:4])[0] & CLIENT_SSL:
            report["tls"] = True
            if broken_tls:
                conn.sendall(b"no TLS here\r\n")
                return report
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*cert)
            peer.sock = context.wrap_socket(conn, server_side=True)
            login = peer.read_packet()
        if silent:
            while peer.sock.recv(1024):
                pass
            return report
        peer.write_packet(b"\xfe" + plugin.encode() + b"\x00" + SCRAMBLE + b"\x00")
        answer = peer.read_packet()
        report["switch_answer"] = answer.hex()
        peer.write_packet(b"\xff" + struct.pack("<H", 1045) + b"#28000" + b"Access denied")
    except (EOFError, OSError, ssl.SSLError):
        pass  # the client gave up, which is what a careful one does
    finally:
        report["received"] = bytes(peer.received).hex()
        conn.close()
    return report


def main():
    args = sys.argv[1:]
    folder = args.pop(0)
    plugin, cert, broken_tls, silent, connections = "mysql_clear_password", None, False, False, 1
    while args:
        option = args.pop(0)
        if option == "--plugin":
            plugin = args.pop(0)
        elif option == "--tls":
            cert = (args.pop(0), args.pop(0))
        elif option == "--tls-broken":
            broken_tls = True
        elif option == "--silent":
            silent = True
        elif option == "--connections":
            connections = int(args.pop(0))
        else:
            sys.exit("unknown option " + option)

    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    with open(os.path.join(folder, "port.part"), "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(os.path.join(folder, "port.part"), os.path.join(folder, "port"))
    listener.settimeout(10)
    reports = []
    try:
        while len(reports) < connections:
            conn, _ = listener.accept()
            conn.settimeout(10)
            reports.append(serve(conn, plugin, cert, broken_tls, silent))
    except socket.timeout:
        pass
    with open(os.path.join(folder, "report.part"), "w") as f:
        for report in reports:
            f.write("%s %s %s\n" % ("tls" if report["tls"] else "plain", report["switch_answer"] or "-",
                                    report["received"] or "-"))
    os.rename(os.path.join(folder, "report.part"), os.path.join(folder, "report"))


if __name__ == "__main__":
    main()
