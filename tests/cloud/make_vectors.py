#!/usr/bin/env python3
"""Writes the key vectors of crypto_vectors_test.cpp from independent code:
Python's hashlib/hmac/base64, a plain-Python ChaCha20-Poly1305 and X25519,
and the reference `argon2` command-line tool (Debian package argon2).
Run once when the vectors change; the output is pasted into the test."""
import base64, hashlib, hmac, struct, subprocess

def hkdf(ikm, info, salt=b""):
    prk = hmac.new(salt or b"\0" * 32, ikm, hashlib.sha256).digest()
    return hmac.new(prk, info + b"\x01", hashlib.sha256).digest()  # 32 bytes = one block

# ---- ChaCha20 / HChaCha20 / Poly1305 (RFC 8439, draft-irtf-cfrg-xchacha) ----
def rotl(v, c): return ((v << c) & 0xffffffff) | (v >> (32 - c))
def qr(s, a, b, c, d):
    s[a] = (s[a] + s[b]) & 0xffffffff; s[d] = rotl(s[d] ^ s[a], 16)
    s[c] = (s[c] + s[d]) & 0xffffffff; s[b] = rotl(s[b] ^ s[c], 12)
    s[a] = (s[a] + s[b]) & 0xffffffff; s[d] = rotl(s[d] ^ s[a], 8)
    s[c] = (s[c] + s[d]) & 0xffffffff; s[b] = rotl(s[b] ^ s[c], 7)
def rounds(s):
    for _ in range(10):
        qr(s,0,4,8,12); qr(s,1,5,9,13); qr(s,2,6,10,14); qr(s,3,7,11,15)
        qr(s,0,5,10,15); qr(s,1,6,11,12); qr(s,2,7,8,13); qr(s,3,4,9,14)
CONST = [0x61707865, 0x3320646e, 0x79622d32, 0x6b206574]
def chacha_block(key, counter, nonce12):
    st = CONST + list(struct.unpack("<8I", key)) + [counter] + list(struct.unpack("<3I", nonce12))
    w = st[:]; rounds(w)
    return struct.pack("<16I", *[(a + b) & 0xffffffff for a, b in zip(w, st)])
def hchacha(key, n16):
    st = CONST + list(struct.unpack("<8I", key)) + list(struct.unpack("<4I", n16))
    rounds(st)
    return struct.pack("<8I", *(st[0:4] + st[12:16]))
def chacha_xor(key, counter, nonce12, data):
    out = bytearray()
    for i in range(0, len(data), 64):
        ks = chacha_block(key, counter + i // 64, nonce12)
        out += bytes(a ^ b for a, b in zip(data[i:i + 64], ks))
    return bytes(out)
def poly1305(key, msg):
    r = int.from_bytes(key[:16], "little") & 0x0ffffffc0ffffffc0ffffffc0fffffff
    s = int.from_bytes(key[16:], "little"); p = (1 << 130) - 5; acc = 0
    for i in range(0, len(msg), 16):
        acc = (acc + int.from_bytes(msg[i:i + 16] + b"\x01", "little")) * r % p
    return ((acc + s) & ((1 << 128) - 1)).to_bytes(16, "little")
def pad16(b): return b"\0" * (-len(b) % 16)
def xchacha_seal(key, nonce24, plain, ad):
    sub = hchacha(key, nonce24[:16]); n12 = b"\0\0\0\0" + nonce24[16:]
    otk = chacha_block(sub, 0, n12)[:32]
    ct = chacha_xor(sub, 1, n12, plain)
    mac = poly1305(otk, ad + pad16(ad) + ct + pad16(ct) + struct.pack("<QQ", len(ad), len(ct)))
    return ct + mac

# ---- X25519 (RFC 7748) ----
P = 2**255 - 19
def x25519(k, u):
    k = bytearray(k); k[0] &= 248; k[31] &= 127; k[31] |= 64
    k = int.from_bytes(k, "little"); u = int.from_bytes(u, "little") & ((1 << 255) - 1)
    x1, x2, z2, x3, z3, swap = u, 1, 0, u, 1, 0
    for t in reversed(range(255)):
        kt = (k >> t) & 1; swap ^= kt
        if swap: x2, x3, z2, z3 = x3, x2, z3, z2
        swap = kt
        A = (x2 + z2) % P; AA = A * A % P; B = (x2 - z2) % P; BB = B * B % P; E = (AA - BB) % P
        C = (x3 + z3) % P; D = (x3 - z3) % P; DA = D * A % P; CB = C * B % P
        x3 = (DA + CB) ** 2 % P; z3 = x1 * (DA - CB) ** 2 % P
        x2 = AA * BB % P; z2 = E * (AA + 121665 * E) % P
    if swap: x2, x3, z2, z3 = x3, x2, z3, z2
    return (x2 * pow(z2, P - 2, P) % P).to_bytes(32, "little")
BASE = (9).to_bytes(32, "little")

def argon2(pw, salt, t, m_kib, p):
    r = subprocess.run(["argon2", salt.decode(), "-id", "-t", str(t), "-k", str(m_kib), "-p", str(p), "-l", "32", "-r"],
                       input=pw, capture_output=True, check=True)
    return bytes.fromhex(r.stdout.decode().strip())

key = bytes(range(32))
print("// HKDF labels over the key 00 01 .. 1f")
for label in ["vernaco/auth/v1", "vernaco/kek/v1", "vernaco/recovery-kek/v1", "vernaco/blob/v1", "vernaco/manifest/v1",
              "vernaco/blob-id/v1", "vernaco/guest-invite/v1", "vernaco/milestone-label/v1"]:
    print(f'{{"{label}", "{hkdf(key, label.encode()).hex()}"}},')
eph = bytes([0x55] * 32); rec = bytes([0x66] * 32)
print("sealed_box_key", hkdf(key, b"vernaco/sealed-box/v1", eph + rec).hex())
book = bytes([0x42] * 32)
print("blob_id hello", hmac.new(hkdf(book, b"vernaco/blob-id/v1"), b"hello", hashlib.sha256).hexdigest())
print("sha256 abc", hashlib.sha256(b"abc").hexdigest())

for (t, m, p) in [(2, 1024, 1), (2, 1024, 2), (3, 65536, 2)]:
    raw = argon2(b"correct horse battery", b"vernaco-salt-16b", t, m, p)
    print(f"argon2 t={t} m={m} p={p} raw={raw.hex()} auth={hkdf(raw, b'vernaco/auth/v1').hex()} "
          f"kek={hkdf(raw, b'vernaco/kek/v1').hex()}")

check = hashlib.sha256(b"vernaco/recovery-check/v1" + key).digest()[:3]
sym = base64.b32encode(key + check).decode()
assert "=" not in sym and len(sym) == 56
print("recovery", "-".join(sym[i:i + 4] for i in range(0, 56, 4)))

# A sealed record and a record inside a blob, with a fixed nonce.
nonce = bytes(range(0x80, 0x98))
print("record", (b"\x01" + nonce + xchacha_seal(key, nonce, b"the plot thickens", b"account-mk")).hex())
bk = hkdf(book, b"vernaco/blob/v1")
ad = b"blob\0book-1\0" + b"ab" * 32
print("blob", (b"\x01" + nonce + xchacha_seal(bk, nonce, b"chapter one", ad)).hex())
# A sealed box to the recipient secret 0x77.. from the ephemeral secret 0x11..
rsec = bytes([0x77] * 32); rpub = x25519(rsec, BASE); esec = bytes([0x11] * 32); epub = x25519(esec, BASE)
shared = x25519(esec, rpub)
boxkey = hkdf(shared, b"vernaco/sealed-box/v1", epub + rpub)
print("box", (epub + b"\x01" + nonce + xchacha_seal(boxkey, nonce, b"book key here", b"share")).hex())
print("x25519 pub of 77..", rpub.hex())
