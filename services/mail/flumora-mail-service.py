#!/usr/bin/python3
"""A mail server on loopback for the demo and the tests: SMTP with STARTTLS
and authentication, delivering what it accepts into a Maildir folder.

  flumora-mail-service --maildir DIR [--port N] [--state-dir DIR]
                       [--tls-cert PEM --tls-key PEM] [--user NAME --password TEXT]

Without --tls-cert it makes a certificate of its own for 127.0.0.1 in the
state folder (mail-cert.pem, which clients trust as an extra authority). STARTTLS is required
before anything else; with --user, so is logging in.

Some recipients act out failures: refused@... is refused (550), drop@...
makes the server drop the connection when the message starts, hangup@...
gets the message accepted and the connection closed before QUIT.
It prints "listening smtp://127.0.0.1:PORT" once it accepts connections.
"""

import argparse
import warnings
import asyncio
import datetime
import ipaddress
import mailbox
import os
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def make_identity(folder):
    cert_path = os.path.join(folder, "mail-cert.pem")
    key_path = os.path.join(folder, "mail-key.pem")
    if os.path.exists(cert_path) and os.path.exists(key_path):
        return cert_path, key_path
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "mail stand-in on 127.0.0.1")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (
        x509.CertificateBuilder()
        .subject_name(name)
        .issuer_name(name)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(minutes=5))
        .not_valid_after(now + datetime.timedelta(days=7))
        .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
        .add_extension(
            x509.SubjectAlternativeName(
                [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
            ),
            critical=False,
        )
        .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        .sign(key, hashes.SHA256())
    )
    os.makedirs(folder, exist_ok=True)
    with open(key_path, "wb") as f:
        f.write(
            key.private_bytes(
                serialization.Encoding.PEM,
                serialization.PrivateFormat.PKCS8,
                serialization.NoEncryption(),
            )
        )
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    return cert_path, key_path


class Handler:
    def __init__(self, maildir):
        self.box = mailbox.Maildir(maildir, create=True)

    async def handle_RCPT(self, server, session, envelope, address, options):
        if address.lower().startswith("refused@"):
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        targets = [a.lower() for a in envelope.rcpt_tos]
        if any(a.startswith("drop@") for a in targets):
            server.transport.abort()
            return "421 dropped"
        text = (
            "Return-Path: <%s>\r\nDelivered-To: %s\r\n"
            % (envelope.mail_from, ", ".join(envelope.rcpt_tos))
        ).encode() + envelope.original_content
        self.box.add(mailbox.MaildirMessage(text))
        if any(a.startswith("hangup@") for a in targets):
            asyncio.get_running_loop().call_later(0.05, server.transport.abort)
        return "250 Message accepted for delivery"


def main():
    warnings.simplefilter("ignore")
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--maildir", required=True)
    parser.add_argument("--state-dir", default=None)
    parser.add_argument("--tls-cert", default=None)
    parser.add_argument("--tls-key", default=None)
    parser.add_argument("--user", default=None)
    parser.add_argument("--password", default=None)
    args = parser.parse_args()

    if args.tls_cert:
        cert, key = args.tls_cert, args.tls_key
    else:
        cert, key = make_identity(args.state_dir or args.maildir.rstrip("/") + "-identity")
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    def authenticate(server, session, envelope, mechanism, data):
        ok = (
            isinstance(data, LoginPassword)
            and data.login.decode() == args.user
            and data.password.decode() == args.password
        )
        return AuthResult(success=ok, handled=False)

    handler = Handler(args.maildir)

    def factory():
        return SMTP(
            handler,
            hostname="mail.stand-in",
            tls_context=context,
            require_starttls=True,
            authenticator=authenticate if args.user else None,
            auth_required=bool(args.user),
            auth_require_tls=True,
        )

    async def serve():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(factory, "127.0.0.1", args.port)
        port = server.sockets[0].getsockname()[1]
        print("listening smtp://127.0.0.1:%d" % port, flush=True)
        stop = asyncio.Event()
        for s in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(s, stop.set)
        await stop.wait()
        server.close()

    asyncio.run(serve())
    return 0


if __name__ == "__main__":
    sys.exit(main())
