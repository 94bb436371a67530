#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/), a few
small valid inputs each, built from the wire layouts by hand. Run once; the
files are committed. Inputs that the fuzzer found faults with are kept beside
them under names of their own and are not written here."""
import os
import struct

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def u8(v): return struct.pack(">B", v)
def u16(v): return struct.pack(">H", v)
def u32(v): return struct.pack(">I", v)
def u16le(v): return struct.pack("<H", v)
def u32le(v): return struct.pack("<I", v)
def tlv(t, v): return u16(t) + u16(len(v)) + v
def bstr(s): return u8(len(s)) + s
def wstr(s): return u16(len(s)) + s
def lnts(s): return u16le(len(s) + 1) + s + b"\0"
def flap(ch, seq, data): return b"\x2a" + u8(ch) + u16(seq) + u16(len(data)) + data
def snac(fam, sub, body, flags=0, rid=0): return u16(fam) + u16(sub) + u16(flags) + u32(rid) + body


def write(target, name, data):
    folder = os.path.join(TOP, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


HELLO = u32(1)
COOKIE = bytes.fromhex("c00c1e0042")
LOGIN_OK = tlv(1, b"12345") + tlv(5, b"10.0.0.2:5191") + tlv(6, COOKIE)
LOGIN_BAD = tlv(1, b"12345") + tlv(4, b"http://x/") + tlv(8, u16(5))
USER_INFO = u16(0) + u16(1) + tlv(6, u32(0))
MSG_COOKIE = u32(0x10000001) + u16(7) + u16(0)


def ch1(text, charset=0):
    frags = b"\x05\x01" + wstr(b"\x01") + b"\x01\x01" + wstr(u16(charset) + u16(0) + text)
    return MSG_COOKIE + u16(1) + bstr(b"777") + USER_INFO + tlv(2, frags)


def ext_header(mtype, flags, seq=7):
    head = u16le(27) + u16le(8) + bytes(16) + u16(0) + u32le(3) + u8(0) + u16(seq)
    return head + u16le(14) + u16(seq) + bytes(12) + u8(mtype) + u8(flags) + u16le(0) + u16le(0)


def ch2(inner, flag_tlv=True):
    cap = bytes.fromhex("0946134c4c7f11d18222444553540000")
    rv = u16(0) + MSG_COOKIE + cap + tlv(0x0A, u16(1)) + (tlv(0x0F, b"") if flag_tlv else b"")
    rv += tlv(0x2711, inner)
    return MSG_COOKIE + u16(2) + bstr(b"777") + USER_INFO + tlv(5, rv)


def ch4(mtype, text, flags=0):
    return (MSG_COOKIE + u16(4) + bstr(b"777") + u16(0) + u16(0) +
            tlv(5, u32le(777) + u8(mtype) + u8(flags) + lnts(text)))


def plugin(name, rest):
    return lnts(b"") + bytes(20) + u32le(len(name)) + name + rest


MESSAGES = {
    "ch1_plain": ch1(b"hello"),
    "ch1_cp1251": ch1("привет".encode("cp1251"), 3),
    "ch1_ucs2": ch1("hi".encode("utf-16-be"), 2),
    "ch1_utf8": ch1("привет".encode("utf-8")),
    "ch2_plain": ch2(ext_header(1, 0) + lnts(b"hi there") + u32(0) + u32(0xFFFFFF00)),
    "ch2_rtf": ch2(ext_header(1, 0) + lnts(b"{\\rtf1 {\\b bold} text}")),
    "ch2_away_reply": ch2(ext_header(0xE8, 3) + lnts(b"I am away"), flag_tlv=False),
    "ch2_file": ch2(ext_header(3, 0) + lnts(b"a file") + u32(0) + lnts(b"f.txt") + u32le(1234)),
    "ch2_contacts": ch2(ext_header(0x1A, 0) + plugin(
        b"Contacts", bytes(15) + u32le(4 + 14) + u32le(14) + b"1\xfe111\xfenick\xfe")),
    "ch2_contact_request": ch2(ext_header(0x1A, 0) + plugin(
        b"Request For Contacts", bytes(19) + u32le(6) + b"please")),
    "ch2_url": ch2(ext_header(0x1A, 0) + plugin(
        b"Web Page Address (URL)", bytes(19) + u32le(12) + b"site\xfehttp://x")),
    "ch2_file_plugin": ch2(ext_header(0x1A, 0) + plugin(
        b"File", bytes(19) + u32le(4) + b"desc" + u16(5000) + u16(0) + wstr(b"f.bin") + u32(99))),
    "ch4_plain": ch4(1, b"old style"),
    "ch4_url": ch4(4, b"description\xfehttp://example/"),
    "ch4_pager": ch4(13, b"Sender\xfe\xfe\xfemail@x\xfe3\xfeIP: 1.2.3.4\r\nbody"),
    "ch4_sms": (
        MSG_COOKIE + u16(4) + bstr(b"777") + u16(0) + u16(0) +
        tlv(5, u32le(777) + u8(0x1A) + u8(0) + lnts(b"") + bytes(20) + u32le(6) + b"ICQSMS" +
            bytes(7) + u32le(60) + b"<source>s</source><sender>+1</sender><text>hi</text>ab")),
}
ACKS = {
    "adv_ack": u32(1) + u16(7) + u32(0) + bstr(b"777") + u16(3) + bytes(45) + u8(1) + u8(0) +
               u8(4) + bytes(3) + lnts(b"away text"),
    "server_ack": u32(1) + u32(7) + u16(1) + bstr(b"777"),
    "typing": bytes(8) + u16(1) + bstr(b"777") + u16(2),
    "icbm_error": u16(4),
}


def stored(text, mtype=1):
    body = u16le(2) + u32le(777) + u16le(2010) + bytes([7, 3, 14, 5]) + u16le(mtype) + lnts(text)
    chunk = u16le(8 + len(body)) + u32le(12345) + u16(0x4100) + body
    return tlv(1, chunk)


def meta_end():
    return tlv(1, u16le(9) + u32le(12345) + u16(0x4200) + u16le(2) + u8(0))


def ssi_item(name, group, item, typ, data=b""):
    return wstr(name) + u16(group) + u16(item) + u16(typ) + u16(len(data)) + data


SSI_LIST = u8(0) + u16(4) + ssi_item(b"Friends", 1, 0, 1, tlv(0xC8, u16(0x10))) + \
    ssi_item(b"111", 1, 0x10, 0, tlv(0x131, b"nick") + tlv(0x66, b"")) + \
    ssi_item(b"222", 0, 0x11, 2) + ssi_item(b"", 0, 0x12, 0x14, tlv(0xD5, bytes(18))) + u32(0)


def main():
    # FLAP reassembly: split seed, then the stream.
    stream = flap(1, 1, HELLO) + flap(2, 2, snac(1, 3, u16(1) + u16(2))) + flap(5, 3, b"")
    write("flap_reassembly", "three_whole", b"\0" + stream)
    write("flap_reassembly", "byte_by_byte", b"\1" + stream)
    write("flap_reassembly", "small_chunks", b"\7" + stream + flap(4, 4, tlv(9, u16(1))))
    write("flap_reassembly", "bad_marker", b"\3" + flap(1, 1, HELLO) + b"\x2b" + flap(2, 2, b"x")[1:])
    write("flap_reassembly", "too_long", b"\5" + b"\x2a\x02\x00\x01\x20\x01" + bytes(10))
    write("flap_reassembly", "largest", b"\xff" + flap(2, 9, bytes(8192)))

    # Client packets: stage byte, split seed, the stream.
    write("client_packets", "before_login_hello", b"\0\0" + flap(1, 1, HELLO))
    write("client_packets", "login_server_reply", b"\1\3" + flap(4, 1, LOGIN_OK))
    write("client_packets", "login_server_md5", b"\x81\0" + flap(2, 1, snac(0x17, 7, wstr(b"key1"))) +
          flap(2, 2, snac(0x17, 3, LOGIN_OK)))
    write("client_packets", "login_server_error", b"\1\0" + flap(4, 1, LOGIN_BAD))
    setup = (flap(2, 1, snac(1, 3, u16(1) + u16(2) + u16(4) + u16(0x13))) +
             flap(2, 2, snac(1, 0x18, u16(1) + u16(4))) + flap(2, 3, snac(1, 0x13, u16(4))) +
             flap(2, 4, snac(1, 7, u16(0))) + flap(2, 5, snac(9, 3, tlv(1, u16(0xA0)))))
    write("client_packets", "messaging_setup", b"\2\0" + setup)
    write("client_packets", "messaging_split", b"\2\2" + setup)
    write("client_packets", "online_message", b"\3\0" + flap(2, 1, snac(4, 7, MESSAGES["ch1_plain"])))
    write("client_packets", "online_kicked", b"\3\0" + flap(4, 1, tlv(9, u16(1)) + tlv(0x0B, b"x")))
    write("client_packets", "online_mixed", b"\3\x0b" + flap(2, 1, snac(4, 7, MESSAGES["ch2_plain"])) +
          flap(2, 2, snac(0x15, 3, stored(b"offline hi"))) + flap(2, 3, snac(0x15, 3, meta_end())) +
          flap(2, 4, snac(0x13, 6, SSI_LIST)) + flap(5, 5, b""))
    write("client_packets", "online_version_block",
          b"\3\0" + flap(2, 1, snac(0x13, 0x19, u16(8) + bytes(8) + bstr(b"777") + wstr(b"pls"), 0x8000)))

    # Login reply: mode byte, then the TLVs.
    write("login_reply", "accepted", b"\2" + LOGIN_OK)
    write("login_reply", "accepted_md5", b"\3" + LOGIN_OK)
    write("login_reply", "refused", b"\0" + LOGIN_BAD)
    write("login_reply", "extra_tlvs", b"\2" + tlv(0x54, b"x") + tlv(1, b"12345") + tlv(0x8E, u8(0)) +
          tlv(6, bytes(256)) + tlv(5, b"127.0.0.1:65535"))
    write("login_reply", "bad_address", b"\2" + tlv(1, b"1") + tlv(5, b"host:0") + tlv(6, COOKIE))

    # Messages and acknowledgements: records of selector, length, body.
    def rec(sel, body): return u8(sel) + u16(len(body)) + body
    for name, body in MESSAGES.items():
        write("client_messages", name, rec(0, body))
    for sel, name in ((1, "adv_ack"), (2, "server_ack"), (3, "typing"), (4, "icbm_error")):
        write("client_messages", name, rec(sel, ACKS[name]))
    write("client_messages", "several", rec(0, MESSAGES["ch1_plain"]) + rec(0x80, MESSAGES["ch4_plain"]) +
          rec(1, ACKS["adv_ack"]) + rec(0, MESSAGES["ch2_file"]))

    # Meta and list replies.
    write("client_meta_lists", "offline_messages", rec(0, stored(b"one")) + rec(0, stored(b"two\xfehttp://u", 4)) +
          rec(0, stored(b"a\xfe\xfe\xfeb\xfe3\xfeIP: 1.2.3.4\r\nc", 13)) + rec(0, meta_end()))
    write("client_meta_lists", "meta_info", rec(0, tlv(1, u16le(10) + u32le(12345) + u16(0xDA07) +
                                                        u16le(3) + u16le(0xC8) + u8(10))))
    write("client_meta_lists", "server_list", rec(1, SSI_LIST))
    write("client_meta_lists", "server_list_versioned", rec(0x81, SSI_LIST))
    write("client_meta_lists", "change_results", rec(2, u16(0) + u16(3)))
    write("client_meta_lists", "auth_request", rec(3, bstr(b"777") + wstr(b"let me in") + u16(0)))
    write("client_meta_lists", "auth_reply", rec(4, bstr(b"777") + u8(1) + wstr(b"ok")))
    write("client_meta_lists", "added_you", rec(5, bstr(b"777")))
    write("client_meta_lists", "presence", rec(6, bstr(b"777") + u16(0) + u16(2) + tlv(6, u32(0)) +
                                                 tlv(0x0C, bytes(37))) + rec(7, bstr(b"777") + u16(0) + u16(0)))
    write("client_meta_lists", "service", rec(8, u16(0x0D) + tlv(5, b"10.0.0.3:5190") + tlv(6, COOKIE)) +
          rec(9, u16(1) + u16(1) + u8(1) + u8(16) + bytes(16)) + rec(10, u16(16) + bytes(16)) +
          rec(11, u32(0)) + rec(12, u16(0)) + rec(13, bstr(b"12345") + u16(0) + u16(0)))

    # Text conversions: selector byte, then the text.
    for sel, name, text in (
            (0, "rtf", b"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\par hello \\'e0\\u1087?}"),
            (0, "not_rtf", b"plain"),
            (1, "utf8_mixed", "привет ".encode("utf-8") + "мир".encode("cp1251")),
            (2, "utf8_strict", "Ёлка".encode("utf-8")),
            (3, "ucs2", "Привет!".encode("utf-16-be")),
            (4, "contacts", b"2\xfe111\xfeone\xfe222\xfetwo\xfe"),
            (5, "base64", b"dXNlcjpwYXNz"),
            (6, "xml", u8(4) + b"text" + b"<sms><text>hi &amp; bye</text></sms>"),
            (7, "cp1251", "Съешь же ещё этих мягких".encode("cp1251") + b"\x98\xff"),
            (8, "hex", b"00ff7f80 zz 2A"),
            (9, "number", b" 4294967295 ")):
        write("text_conversions", name, u8(sel) + text)

    # Peer packet scrambling: version byte, then the packet.
    write("decrypt_pak", "v8_message", u8(8) + b"\x02" + bytes(range(40)))
    write("decrypt_pak", "v6_message", u8(6) + bytes(range(30)))
    write("decrypt_pak", "short", u8(8) + bytes(11))

    # Proxy handshakes: kind byte (0 SOCKS4, 1 SOCKS5, 2 HTTP CONNECT, 3 HTTP
    # response; 0x10 credentials, 0x20 proxy resolves), split seed, the bytes.
    write("proxy_handshakes", "socks4_granted", b"\0\0" + b"\x00\x5a" + bytes(6) + flap(1, 1, HELLO))
    write("proxy_handshakes", "socks4a_refused", b"\x20\1" + b"\x00\x5b" + bytes(6))
    write("proxy_handshakes", "socks5_plain", b"\1\0" + b"\x05\x00" + b"\x05\x00\x00\x01" + bytes(6) + b"data")
    write("proxy_handshakes", "socks5_auth_split", b"\x11\2" + b"\x05\x02" + b"\x01\x00" +
          b"\x05\x00\x00\x03" + bstr(b"proxy.example") + u16(1080) + b"rest")
    write("proxy_handshakes", "socks5_ipv6", b"\x21\0" + b"\x05\x00" + b"\x05\x00\x00\x04" + bytes(18))
    write("proxy_handshakes", "socks5_refused", b"\x11\0" + b"\x05\x02\x01\x01")
    write("proxy_handshakes", "https_ok", b"\x12\4" + b"HTTP/1.0 200 Connection established\r\n"
          b"Proxy-agent: x\r\n\r\n" + flap(1, 1, HELLO))
    write("proxy_handshakes", "https_refused", b"\2\0" + b"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n")
    write("proxy_handshakes", "http_response", b"\3\5" + b"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n" +
          u16(18) + u16(0x443) + u16(5) + bytes(8) + b"\x2a\x01")
    write("proxy_handshakes", "http_no_length", b"\3\0" + b"HTTP/1.0 200 OK\r\nServer: x\r\n\r\n")

    # Tunnel records: one response body.
    hello = u16(0x443) + u16(2) + bytes(6) + bytes(range(16)) + wstr(b"gw.example") + u16le(80)
    data = u16(0x443) + u16(5) + bytes(8) + flap(1, 1, HELLO) + flap(2, 2, snac(1, 3, u16(1)))[:7]
    rest = u16(0x443) + u16(5) + bytes(8) + flap(2, 2, snac(1, 3, u16(1)))[7:]
    close = u16(0x443) + u16(7) + bytes(8)
    write("tunnel_records", "hello_reply", u16(len(hello)) + hello)
    write("tunnel_records", "flaps_across_records", u16(len(data)) + data + u16(len(rest)) + rest)
    write("tunnel_records", "close", u16(len(close)) + close + b"\x00")

    # Brain files: message length and message, then the file.
    def brain(msg, text): return u8(len(msg)) + msg + text
    write("brain_file", "crlf", brain(b"hi", b"Q hi\r\nA hello\r\nA hey\r\nQ bye\r\nA see you\r\n"))
    write("brain_file", "mixed_breaks", brain(b"hi", b"Q hi\rA one\nA two"))
    write("brain_file", "nul_inside", brain(b"x", b"Q x\r\nA y\r\n\0Q z\r\nA w\r\n"))
    write("brain_file", "cr_only", brain(b"q", b"Q a\rA 1\r\rQ b\rA 2\r"))
    write("brain_file", "cyrillic", brain("привет".encode("cp1251"),
                                          "Q Привет\r\nA Здравствуй\r\nS note\r\n".encode("cp1251")))
    write("brain_file", "empty", brain(b"", b""))

    # Settings files.
    write("settings_file", "ten_lines", b"Tuglin\r\nsecret\r\n123456789\r\n5190\r\n0\r\nproxy\r\n1080\r\n"
          b"user\r\npass\r\n0\r\n")
    write("settings_file", "eleven_lines", b"Tuglin\r\nsecret\r\n1\r\n443\r\n2\r\np h\r\n1080\r\n\r\n"
          b"pass\r\n1\r\nicq.example.org\r\n")
    write("settings_file", "items", b"a b c 5190 -1\tproxy 1080 u p 1 \x1a ignored")
    write("settings_file", "short", b"only three items")

    direct_seeds()


# Direct connections. Peer packets are little-endian; the harness adds each
# frame's length field (record 0), scrambles message bodies (record 1), or passes
# stream bytes as they are (record 2).
OWN, PEER, OTHER, PEER_COOKIE = 12345, 777, 888, 0x11223344


def peer_init(to, frm, cookie=PEER_COOKIE, version=8, port=5002, kind=4):
    return (b"\xff" + u16le(version) + u16le(43) + u32le(to) + u16le(0) + u32le(port) + u32le(frm) +
            u32le(0x7F000001) * 2 + u8(kind) + u32le(port) + u32(cookie) + u32le(0x50) + u32le(3) + u32le(0))


PEER_ACK = u32le(1)
PEER_INIT2 = b"\x03" + u32le(10) + u32le(1) + u32le(1) + bytes(8) + u16le(1) + u16le(4) + bytes(8)
def file_init(count, total, nick): return b"\x00" + u32le(0) + u32le(count) + u32le(total) + u32le(100) + lnts(nick)
def file_init_ack(nick): return b"\x01" + u32le(100) + lnts(nick)
def file_start(name, size): return b"\x02\x00" + lnts(name) + lnts(b"") + u32le(size) + u32le(0x3D60ACDF) + u32le(100)
FILE_INIT2 = b"\x03" + u32le(0) + u32le(0) + u32le(100) + u32le(0)


def msg_head(cmd, seq, mtype, flags=0, status=0):
    return b"\x02" + u32le(0) + u16le(cmd) + u16le(14) + u16le(seq) + bytes(12) + u8(mtype) + u8(flags) + u16le(status)


GUID_CONTACTS = bytes.fromhex("2a0e7d467676d411bce60004ac961ea6")
GUID_FILE = bytes.fromhex("f02d12d93091d3118dd700104b06462e")


def peer_plugin(guid, name, tail):
    return (u16le(0) + lnts(b"") + u16le(len(name) + 37) + guid + u16le(0) + u32le(len(name)) + name +
            u32le(0) + b"\x00\x01" + u32le(0) + u32le(0) + b"\x00" + tail)


def peer_text(text): return u32le(len(text) + 4) + u32le(len(text)) + text


def peer_file_block(desc, name, size, port):
    block = u32le(len(desc)) + desc + u16(port) + b"\x54\x01" + u16le(len(name) + 2) + name + b"\0\0" + u32le(size) + u32le(port)
    return u32le(len(block)) + block


def file_plugin(reason, desc, name, size, port, lead):
    head = u16le(0x29) + GUID_FILE + u16le(0) + u32le(4) + b"File" + bytes.fromhex("0000010000010000000000000000") + b"\0"
    return lead + (lnts(reason) if reason else b"\x01\x00\x00") + head + peer_file_block(desc, name, size, port)


def direct_seeds():
    # The framer: split seed byte, then the stream.
    stream = u16le(4) + PEER_ACK + u16le(len(PEER_INIT2)) + PEER_INIT2 + u16le(0)
    write("direct_framer", "whole", b"\0" + stream)
    write("direct_framer", "byte_by_byte", b"\1" + stream)
    write("direct_framer", "chunks", b"\x05" + stream + u16le(300) + bytes(300))
    write("direct_framer", "largest_then_cut", b"\x40" + u16le(8192) + bytes(8192) + u16le(9) + b"abc")
    write("direct_framer", "overrun", b"\3" + u16le(4) + PEER_ACK + u16le(8193) + bytes(20))

    # Sessions: stage byte, split seed byte, then records.
    def frame(body): return b"\x00" + u16(len(body)) + body
    def scrambled(body): return b"\x01" + u16(len(body)) + body
    def raw(data): return b"\x02" + u16(len(data)) + data
    DRAIN, CLOSE, OPEN, REFUSE = b"\x03", b"\x04", b"\x05", b"\x06"
    def call(sel): return b"\x07" + u8(sel)
    def arm(kind, sel): return b"\x08" + u8(kind) + u8(sel)
    def clock(steps): return b"\x09" + u8(steps)
    def select(index): return b"\x0a" + u8(index)
    def their_init(other=False): return b"\x0b" + u8(1 if other else 0)
    plain = msg_head(2030, 0xFFFE, 1) + u16le(0) + lnts(b"hello") + u32le(0) + u32le(0xFFFFFF00)
    sessions = {
        "in_handshake": (0, 0, frame(peer_init(OWN, PEER)) + frame(PEER_ACK) + frame(PEER_INIT2) +
                         scrambled(plain) + clock(200)),
        "in_other_peer_bytewise": (0, 1, frame(peer_init(OWN, OTHER)) + frame(PEER_INIT2) + call(0x80)),
        "in_bad_cookie": (0, 0, frame(peer_init(OWN, PEER, cookie=1))),
        "in_unknown_peer": (0, 2, frame(peer_init(OWN, 999))),
        "in_bad_proxy_kind": (0, 0, frame(peer_init(OWN, PEER, kind=7))),
        "in_cut_init": (0, 0, frame(peer_init(OWN, PEER)[:20])),
        "in_established": (2, 3, scrambled(plain) + call(0) + raw(u16le(8193) + bytes(4))),
        "in_idle_handshake": (1, 0, clock(20) + frame(PEER_INIT2)),
        "out_handshake": (3, 0, OPEN + frame(PEER_ACK) + frame(peer_init(OWN, PEER)) + frame(PEER_INIT2) + call(0)),
        "out_refused": (3, 0, REFUSE + call(6)),
        "out_crossed": (4, 0, call(10) + frame(peer_init(OWN, PEER)) + select(0) + frame(PEER_ACK)),
        "out_version6": (4, 4, frame(PEER_ACK) + frame(peer_init(OWN, PEER, version=6)) + frame(PEER_INIT2)),
        "out_reset_in_event": (5, 0, arm(2, 4) + frame(PEER_INIT2) + frame(plain)),
        "file_whole": (7, 0, frame(peer_init(OWN, PEER)) + frame(file_init(2, 30, b"peer")) +
                       frame(file_start(b"a.txt", 20)) + call(1) + frame(b"\x06" + bytes(20)) +
                       frame(file_start(b"b.txt", 10)) + call(1) + frame(b"\x06" + bytes(10))),
        "file_cut_short": (11, 0, CLOSE),
        "file_stop_in_data": (10, 5, arm(5, 2) + frame(b"\x06" + bytes(10)) + frame(b"\x06" + bytes(10))),
        "file_empty": (8, 0, frame(file_init(1, 0, b"")) + frame(file_start(b"", 0)) + frame(b"\x06")),
        "send_whole": (12, 0, OPEN + frame(peer_init(OWN, PEER)) + frame(file_init_ack(b"peer")) +
                       frame(FILE_INIT2) + b"\x95" + b"\x00" + frame(FILE_INIT2) + b"\x80" + b"\x00" + DRAIN),
        "send_paced": (16, 0, b"\x03" * 6 + b"\x87" + b"\x00"),
        "send_owner_stops": (16, 0, b"\x01" + call(3)),
        "send_peer_gone": (16, 0, b"\x0b\x00" + CLOSE),
        "send_free_manager_in_event": (15, 0, arm(7, 11) + frame(FILE_INIT2) + b"\x01"),
        "send_refused": (12, 0, REFUSE),
        # The owner forgets the peer from the version warning its init raises.
        "peer_deleted_during_init": (0, 0, arm(0, 5) + frame(peer_init(OWN, PEER, version=6))),
        "in_relearned_then_again": (2, 0, call(4) + call(10) + their_init() + frame(PEER_INIT2) + their_init(True)),
    }
    for name, (stage, split, records) in sessions.items():
        write("direct_sessions", name, u8(stage) + u8(split) + records)

    # Messages: flags byte, split seed byte, then the same records.
    def msg(mtype, body, flags=0, seq=7): return msg_head(2030, seq, mtype, flags) + body
    def plugin_msg(name, tail, seq=7): return msg_head(2030, seq, 0x1A) + peer_plugin(GUID_CONTACTS, name, tail)
    def ack(mtype, body, status=0, seq=7): return msg_head(2010, seq, mtype, 0, status) + body
    text_tail = u32le(0) + u32le(0xFFFFFF00)
    file_req = msg_head(2030, 9, 0x1A) + u16le(0) + file_plugin(b"", b"docs", b"f.txt", 1234, 0x1389, b"")
    accepted = ack(0x1A, file_plugin(b"", b"docs", b"offer.txt", 20, 0x1389, u16le(0)), seq=2)
    declined = ack(0x1A, file_plugin(b"no", b"docs", b"offer.txt", 20, 0, b""), status=1, seq=2)
    messages = {
        "plain": (0, 0, scrambled(msg(1, u16le(0) + lnts(b"hello") + text_tail))),
        "rtf_as_plaintext": (1, 3, scrambled(msg(1, u16le(0) + lnts(b"{\\rtf1 {\\b bold} text}") + text_tail))),
        "away_request": (0, 0, scrambled(msg(0xE8, u16le(0) + lnts(b""), flags=3))),
        "contacts": (0, 0, scrambled(plugin_msg(b"Contacts", peer_text(b"2\xfe111\xfeone\xfe222\xfetwo\xfe")))),
        "url": (0, 0, scrambled(plugin_msg(b"Web Page Address (URL)", peer_text(b"site\xfehttp://x")))),
        "contact_request": (0, 0, scrambled(plugin_msg(b"Request For Contacts", peer_text(b"please")))),
        "file_request_accepted": (0, 0, scrambled(file_req) + call(12)),
        "file_request_refused": (0, 0, scrambled(file_req) + call(13)),
        "offer_accepted": (2, 0, scrambled(accepted) + select(1) + OPEN + frame(peer_init(OWN, PEER)) +
                           frame(file_init_ack(b"peer")) + frame(FILE_INIT2)),
        "offer_declined": (2, 0, scrambled(declined)),
        "acks": (0, 0, scrambled(ack(1, u16le(0) + lnts(b""))) + scrambled(msg_head(2000, 3, 1)) +
                 frame(msg(1, u16le(0) + lnts(b"unscrambled")))),
        "file_receive": (0, 0, call(7) + their_init() + frame(file_init(1, 20, b"peer")) +
                         frame(file_start(b"f.txt", 20)) + call(1) + frame(b"\x06" + bytes(20))),
        "outgoing_and_sends": (4, 2, scrambled(msg(1, u16le(0) + lnts(b"hi"))) + call(14) + call(0x4e) + call(15)),
    }
    for name, (flags, split, records) in messages.items():
        write("direct_messages", name, u8(flags) + u8(split) + records)


if __name__ == "__main__":
    main()
