#!/usr/bin/python3
"""A real SMTP server (aiosmtpd) for the SMTP session's tests, on 127.0.0.1 and a free port.

Usage: smtp_server.py MODE FOLDER [CERT KEY]
       smtp_server.py expired-cert FOLDER   (FOLDER/ca.pem and ca.key sign FOLDER/expired.pem
                                             and expired.key for "localhost", ended yesterday)

Modes:
  plain          AUTH LOGIN and PLAIN offered in the clear, authentication required
  plain-only     as plain, but only AUTH PLAIN is offered
  starttls       STARTTLS offered and required before AUTH and mail
  implicit       TLS from the first byte
  starttls-fail  STARTTLS offered, then refused with 454 (AUTH would be taken in the clear)
  helo-only      as plain, but EHLO is refused with 502 (so AUTH, which needs EHLO, gets 503)
  drop-data      as plain, but the connection is dropped after the first line of DATA
  silent         accepts connections and never says a word

In every mode with mail, recipients whose local part starts with "refuse" get 550.

What the server received goes into FOLDER:
  port          the port it listens on (written once it listens)
  lines.log     every line the client sent, after TLS, as received (data lines too)
  auth.log      "MECHANISM user password" for every authentication attempt
  mail-N.env    the envelope of mail N (from, then one recipient a line)
  mail-N.eml    the content of mail N, byte for byte
  server.log    the server's own messages

The server ends by itself after two minutes, in case its test could not stop it.
"""

import asyncio
import logging
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

USER = b"alarm@example.org"
PASSWORD = b"s3cret-Pa55"


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.mails = 0

    def append(self, name, data):
        with open(os.path.join(self.folder, name), "ab") as f:
            f.write(data)

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)


class Handler:
    def __init__(self, recorder):
        self.recorder = recorder

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.split("@")[0].startswith("refuse"):
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.recorder.mails += 1
        n = self.recorder.mails
        env = envelope.mail_from + "\n" + "".join(r + "\n" for r in envelope.rcpt_tos)
        self.recorder.write("mail-%d.eml" % n, envelope.original_content)
        self.recorder.write("mail-%d.env" % n, env.encode())
        return "250 Message accepted"


def make_authenticator(recorder):
    def authenticate(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        recorder.append("auth.log", mechanism.encode() + b" " + auth_data.login + b" " +
                        auth_data.password + b"\n")
        ok = auth_data.login == USER and auth_data.password == PASSWORD
        return AuthResult(success=ok)
    return authenticate


class RecordingSMTP(SMTP):
    recorder = None
    mode = "plain"

    def connection_made(self, transport):
        first = self.transport is None
        super().connection_made(transport)
        if first:
            original = self._reader.readuntil
            recorder = self.recorder

            async def readuntil(*args, **kwargs):
                line = await original(*args, **kwargs)
                recorder.append("lines.log", line)
                return line

            self._reader.readuntil = readuntil

    async def smtp_EHLO(self, hostname):
        if self.mode == "helo-only":
            await self.push("502 5.5.2 Command not implemented")
            return
        await super().smtp_EHLO(hostname)

    async def smtp_STARTTLS(self, arg):
        if self.mode == "starttls-fail":
            await self.push("454 4.7.0 TLS not available due to temporary reason")
            return
        await super().smtp_STARTTLS(arg)

    async def smtp_DATA(self, arg):
        if self.mode != "drop-data":
            await super().smtp_DATA(arg)
            return
        if not self.envelope.rcpt_tos:
            await self.push("503 Error: need RCPT command")
            return
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        await self._reader.readuntil(b"\r\n")
        self.transport.close()


async def silent(reader, writer):
    await asyncio.sleep(120)
    writer.close()


def server_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


async def main(mode, folder, cert, key):
    recorder = Recorder(folder)
    loop = asyncio.get_running_loop()
    if mode == "silent":
        server = await asyncio.start_server(silent, "127.0.0.1", 0)
    else:
        RecordingSMTP.recorder = recorder
        RecordingSMTP.mode = mode
        tls = server_context(cert, key) if cert else None
        options = dict(
            auth_required=True,
            auth_require_tls=mode in ("starttls", ),
            authenticator=make_authenticator(recorder),
            hostname="mail.test",
            loop=loop,
        )
        if mode == "plain-only":
            options["auth_exclude_mechanism"] = ["LOGIN"]
        if mode in ("starttls", "starttls-fail"):
            options["tls_context"] = tls
            options["require_starttls"] = mode == "starttls"
        handler = Handler(recorder)
        server = await loop.create_server(
            lambda: RecordingSMTP(handler, **options), "127.0.0.1", 0,
            ssl=tls if mode == "implicit" else None)
    port = server.sockets[0].getsockname()[1]
    recorder.write("port", str(port).encode())
    await asyncio.sleep(120)


def make_expired_cert(folder):
    import datetime
    import ipaddress
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    with open(os.path.join(folder, "ca.pem"), "rb") as f:
        ca_cert = x509.load_pem_x509_certificate(f.read())
    with open(os.path.join(folder, "ca.key"), "rb") as f:
        ca_key = serialization.load_pem_private_key(f.read(), None)
    key = ec.generate_private_key(ec.SECP256R1())
    now = datetime.datetime.utcnow()
    names = [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")]))
            .issuer_name(ca_cert.subject)
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=10))
            .not_valid_after(now - datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName(names), critical=False)
            .sign(ca_key, hashes.SHA256()))
    with open(os.path.join(folder, "expired.pem"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(os.path.join(folder, "expired.key"), "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


if __name__ == "__main__":
    mode, folder = sys.argv[1], sys.argv[2]
    if mode == "expired-cert":
        try:
            make_expired_cert(folder)
        except ImportError:
            sys.exit(3)
        sys.exit(0)
    cert = sys.argv[3] if len(sys.argv) > 3 else None
    key = sys.argv[4] if len(sys.argv) > 4 else None
    log_file = open(os.path.join(folder, "server.log"), "a", buffering=1)
    sys.stderr = log_file
    logging.basicConfig(stream=log_file, level=logging.WARNING)
    asyncio.run(main(mode, folder, cert, key))
