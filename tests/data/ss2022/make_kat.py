#!/usr/bin/python3
"""Known-answer packets of the shadowsocks 2022 edition, computed independently of the
engine's code: AES, AES-GCM, ChaCha20-Poly1305 and Poly1305 from python3-cryptography,
BLAKE3 from the b3sum program, and a few lines of ChaCha for the 8-round variants.

Run with Debian's interpreter: /usr/bin/python3 make_kat.py > kat.json
"""
import json
import struct
import subprocess

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305
from cryptography.hazmat.primitives.poly1305 import Poly1305


def b3(data, context=None, length=32):
    args = ["b3sum", "--no-names", "--length", str(length)]
    if context is not None:
        args += ["--derive-key", context]
    out = subprocess.run(args, input=data, capture_output=True, check=True).stdout
    return bytes.fromhex(out.decode().split()[0])


def aes_ecb(key, block):
    enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return enc.update(block) + enc.finalize()


# --- ChaCha with a round count -------------------------------------------------------
def _rotl(v, c):
    return ((v << c) & 0xFFFFFFFF) | (v >> (32 - c))


def _permute(x, rounds):
    x = list(x)

    def qr(a, b, c, d):
        x[a] = (x[a] + x[b]) & 0xFFFFFFFF; x[d] = _rotl(x[d] ^ x[a], 16)
        x[c] = (x[c] + x[d]) & 0xFFFFFFFF; x[b] = _rotl(x[b] ^ x[c], 12)
        x[a] = (x[a] + x[b]) & 0xFFFFFFFF; x[d] = _rotl(x[d] ^ x[a], 8)
        x[c] = (x[c] + x[d]) & 0xFFFFFFFF; x[b] = _rotl(x[b] ^ x[c], 7)

    for _ in range(rounds // 2):
        qr(0, 4, 8, 12); qr(1, 5, 9, 13); qr(2, 6, 10, 14); qr(3, 7, 11, 15)
        qr(0, 5, 10, 15); qr(1, 6, 11, 12); qr(2, 7, 8, 13); qr(3, 4, 9, 14)
    return x


SIGMA = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574]


def chacha_block(rounds, key, counter, nonce12):
    state = SIGMA + list(struct.unpack("<8I", key)) + [counter] + list(struct.unpack("<3I", nonce12))
    out = _permute(state, rounds)
    return struct.pack("<16I", *[(a + b) & 0xFFFFFFFF for a, b in zip(out, state)])


def hchacha(rounds, key, nonce16):
    state = SIGMA + list(struct.unpack("<8I", key)) + list(struct.unpack("<4I", nonce16))
    out = _permute(state, rounds)
    return struct.pack("<8I", *(out[0:4] + out[12:16]))


def chacha_poly1305_seal(rounds, key, nonce12, plain):
    if rounds == 20:
        return ChaCha20Poly1305(key).encrypt(nonce12, plain, None)
    return generic_chacha_poly1305_seal(rounds, key, nonce12, plain)


def generic_chacha_poly1305_seal(rounds, key, nonce12, plain):
    stream = b"".join(chacha_block(rounds, key, 1 + i, nonce12) for i in range(len(plain) // 64 + 1))
    ct = bytes(p ^ s for p, s in zip(plain, stream))
    mac = Poly1305(chacha_block(rounds, key, 0, nonce12)[:32])
    mac.update(ct + b"\0" * (-len(ct) % 16) + struct.pack("<QQ", 0, len(ct)))
    return ct + mac.finalize()


def xchacha_poly1305_seal(rounds, key, nonce24, plain):
    return chacha_poly1305_seal(rounds, hchacha(rounds, key, nonce24[:16]), b"\0" * 4 + nonce24[16:], plain)


def _self_check():
    # The 8-round core against a published ChaCha8 key stream, the 20-round core and
    # HChaCha20 against the library's ChaCha20-Poly1305.
    key = bytes.fromhex("641aeaeb08036b617a42cf14e8c5d2d115f8d7cb6ea5e28b9bfaf83e038426a7")
    stream = chacha_block(8, key, 0, bytes.fromhex("00000000a14a1168271d459b"))
    assert stream.hex().startswith("1721c044a8a6453522dddb3143d0be3512633ca3c79bf8cc"), stream.hex()
    key, nonce, plain = bytes(range(32)), bytes(range(100, 112)), bytes(range(77))
    assert generic_chacha_poly1305_seal(20, key, nonce, plain) == ChaCha20Poly1305(key).encrypt(nonce, plain, None)
    # HChaCha20 test vector of the XChaCha draft.
    sub = hchacha(20, bytes(range(32)), bytes.fromhex("000000090000004a0000000031415927"))
    assert sub.hex() == "82413b4227b27bfed30e42508a877d73a0f9e4d58a74a853c12ec41326d3ecdc", sub.hex()


# --- shadowsocks 2022 ----------------------------------------------------------------
METHODS = {
    38: ("2022-blake3-aes-128-gcm", 16),
    39: ("2022-blake3-aes-256-gcm", 32),
    40: ("2022-blake3-chacha20-poly1305", 32),
    41: ("2022-blake3-chacha8-poly1305", 32),
}


def socks_addr(host, port):
    import ipaddress
    try:
        ip = ipaddress.ip_address(host)
        kind = 1 if ip.version == 4 else 4
        return bytes([kind]) + ip.packed + struct.pack(">H", port)
    except ValueError:
        return bytes([3, len(host)]) + host.encode() + struct.pack(">H", port)


class Sealer:
    """A session cipher with the little-endian counting nonce of the TCP framing."""

    def __init__(self, method, key, salt):
        self.method = method
        self.subkey = b3(key + salt, "shadowsocks 2022 session subkey", METHODS[method][1])
        self.counter = 0

    def seal(self, plain):
        nonce = self.counter.to_bytes(12, "little")
        self.counter += 1
        if self.method in (38, 39):
            return AESGCM(self.subkey).encrypt(nonce, plain, None)
        return chacha_poly1305_seal(20 if self.method == 40 else 8, self.subkey, nonce, plain)


def tcp_identity_headers(method, key, identity_keys, salt):
    out = b""
    chain = identity_keys + [key]
    for i, ik in enumerate(identity_keys):
        subkey = b3(ik + salt, "shadowsocks 2022 identity subkey", 32)
        aes_key = subkey[:16] if method == 38 else subkey
        out += aes_ecb(aes_key, b3(chain[i + 1])[:16])
    return out


def tcp_request(c):
    key, salt = bytes.fromhex(c["key"]), bytes.fromhex(c["salt"])
    iks = [bytes.fromhex(k) for k in c["identity_keys"]]
    payload = bytes.fromhex(c["payload"])
    variable = socks_addr(c["host"], c["port"]) + struct.pack(">H", 0) + payload
    s = Sealer(c["method"], key, salt)
    out = salt + tcp_identity_headers(c["method"], key, iks, salt)
    out += s.seal(struct.pack(">BQH", 0, c["time"], len(variable)))
    out += s.seal(variable)
    return out


def tcp_response(c):
    key, salt = bytes.fromhex(c["key"]), bytes.fromhex(c["server_salt"])
    chunks = [bytes.fromhex(p) for p in c["chunks"]]
    s = Sealer(c["method"], key, salt)
    out = salt + s.seal(struct.pack(">BQ", 1, c["time"]) + bytes.fromhex(c["request_salt"]) +
                        struct.pack(">H", len(chunks[0])))
    out += s.seal(chunks[0])
    for chunk in chunks[1:]:
        out += s.seal(struct.pack(">H", len(chunk))) + s.seal(chunk)
    return out


def udp_packet(c, server):
    method, key = c["method"], bytes.fromhex(c["key"])
    iks = [bytes.fromhex(k) for k in c.get("identity_keys", [])]
    sid, pid = c["session_id"], c["packet_id"]
    body = struct.pack(">BQ", 1 if server else 0, c["time"])
    if server:
        body += struct.pack(">Q", c["client_session_id"])
    body += struct.pack(">H", 0) + socks_addr(c["host"], c["port"]) + bytes.fromhex(c["payload"])
    if method in (38, 39):
        header = struct.pack(">QQ", sid, pid)
        subkey = b3(key + struct.pack(">Q", sid), "shadowsocks 2022 session subkey", METHODS[method][1])
        sealed = AESGCM(subkey).encrypt(header[4:16], body, None)
        chain = iks + [key]
        ids = b"".join(
            aes_ecb(ik, bytes(a ^ b for a, b in zip(b3(chain[i + 1])[:16], header)))
            for i, ik in enumerate(iks))
        return aes_ecb(chain[0], header) + ids + sealed
    nonce = bytes.fromhex(c["nonce"])
    return nonce + xchacha_poly1305_seal(20 if method == 40 else 8, key, nonce,
                                         struct.pack(">QQ", sid, pid) + body)


def hexes(n, start):
    return bytes((start + 7 * i) & 0xFF for i in range(n)).hex()


T = 1_700_000_000
cases = {
    "tcp_request": [
        {"method": 38, "key": hexes(16, 1), "identity_keys": [hexes(16, 2), hexes(16, 3)],
         "salt": hexes(16, 4), "time": T, "host": "example.com", "port": 443,
         "payload": b"GET / HTTP/1.1\r\n\r\n".hex()},
        {"method": 39, "key": hexes(32, 5), "identity_keys": [hexes(32, 6)],
         "salt": hexes(32, 7), "time": T + 1, "host": "127.0.0.1", "port": 80, "payload": hexes(100, 8)},
        {"method": 40, "key": hexes(32, 9), "identity_keys": [],
         "salt": hexes(32, 10), "time": T + 2, "host": "::1", "port": 8080, "payload": hexes(33, 11)},
        {"method": 41, "key": hexes(32, 12), "identity_keys": [],
         "salt": hexes(32, 13), "time": T + 3, "host": "a.test", "port": 53, "payload": hexes(200, 14)},
    ],
    "tcp_response": [
        {"method": 38, "key": hexes(16, 15), "server_salt": hexes(16, 16), "request_salt": hexes(16, 17),
         "time": T, "chunks": [hexes(10, 18), hexes(70, 19)]},
        {"method": 41, "key": hexes(32, 20), "server_salt": hexes(32, 21), "request_salt": hexes(32, 22),
         "time": T + 5, "chunks": [hexes(1, 23), hexes(300, 24)]},
    ],
    "udp_request": [
        {"method": 38, "key": hexes(16, 25), "identity_keys": [hexes(16, 26), hexes(16, 27)],
         "session_id": 0x0102030405060708, "packet_id": 2, "time": T, "host": "10.0.0.1", "port": 53,
         "payload": hexes(40, 28)},
        {"method": 39, "key": hexes(32, 29), "identity_keys": [],
         "session_id": 0xFFEEDDCCBBAA9988, "packet_id": 77, "time": T, "host": "dns.test", "port": 53,
         "payload": hexes(12, 30)},
        {"method": 40, "key": hexes(32, 31), "nonce": hexes(24, 32),
         "session_id": 42, "packet_id": 3, "time": T, "host": "10.0.0.2", "port": 5353, "payload": hexes(5, 33)},
        {"method": 41, "key": hexes(32, 34), "nonce": hexes(24, 35),
         "session_id": 43, "packet_id": 4, "time": T, "host": "::2", "port": 123, "payload": hexes(64, 36)},
    ],
    "udp_response": [
        {"method": 38, "key": hexes(16, 37), "session_id": 9001, "packet_id": 1, "time": T,
         "client_session_id": 0x0102030405060708, "host": "10.0.0.1", "port": 53, "payload": hexes(40, 38)},
        {"method": 40, "key": hexes(32, 39), "nonce": hexes(24, 40), "session_id": 9002, "packet_id": 5,
         "time": T, "client_session_id": 42, "host": "10.0.0.2", "port": 5353, "payload": hexes(5, 41)},
        {"method": 41, "key": hexes(32, 42), "nonce": hexes(24, 43), "session_id": 9003, "packet_id": 6,
         "time": T, "client_session_id": 43, "host": "a.test", "port": 99, "payload": hexes(0, 44)},
    ],
}

_self_check()
for c in cases["tcp_request"]:
    c["expected"] = tcp_request(c).hex()
for c in cases["tcp_response"]:
    c["expected"] = tcp_response(c).hex()
for c in cases["udp_request"]:
    c["expected"] = udp_packet(c, server=False).hex()
for c in cases["udp_response"]:
    c["expected"] = udp_packet(c, server=True).hex()

print(json.dumps(cases, indent=1))
