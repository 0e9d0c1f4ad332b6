"""A value's bytes written as the source would write them: chars, strings, floating numbers and pointers."""

import struct


_ESCAPES = {0: "\\0", 7: "\\a", 8: "\\b", 9: "\\t", 10: "\\n", 11: "\\v", 12: "\\f", 13: "\\r", 92: "\\\\"}


def char_text(byte, quote):
    if byte == ord(quote):
        return "\\" + quote
    if byte in _ESCAPES:
        return _ESCAPES[byte]
    if 32 <= byte < 127:
        return chr(byte)
    return "\\%03o" % byte


def text_of_bytes(data):
    """A string's bytes as the source would write them, in double quotes."""
    try:
        decoded = data.decode("utf-8")
        if all(ord(c) >= 128 or 32 <= ord(c) < 127 and c not in '"\\' for c in decoded):
            return '"%s"' % decoded
    except UnicodeDecodeError:
        pass
    return '"%s"' % "".join(char_text(b, '"') for b in data)


def float_text(data):
    """A float, a double or an x87 long double, in the fewest digits that
    are that number: 0.1 for the float nearest 0.1, not 0.100000001."""
    if len(data) == 4:
        number = struct.unpack("<f", data)[0]
        for digits in range(1, 10):  # the shortest text that is this float
            text = "%.*g" % (digits, number)
            if struct.unpack("<f", struct.pack("<f", float(text)))[0] == number:
                break
        return _with_point(text)
    if len(data) == 8:
        return _with_point(repr(struct.unpack("<d", data)[0]))
    if len(data) >= 10:  # x87's 80 bits: 64 of mantissa, 15 of exponent, sign
        mantissa = int.from_bytes(data[:8], "little")
        top = int.from_bytes(data[8:10], "little")
        exponent = top & 0x7FFF
        sign = -1 if top & 0x8000 else 1
        if exponent == 0x7FFF:
            return "nan" if mantissa << 1 & (1 << 64) - 1 else ("-inf" if sign < 0 else "inf")
        try:
            return _with_point(repr(sign * mantissa * 2.0 ** (exponent - 16383 - 63)))
        except OverflowError:
            return "inf" if sign > 0 else "-inf"
    return "?"


def _with_point(text):
    """A number's text with a point, as a floating literal has: 2.0, not 2."""
    if text in ("inf", "-inf", "nan") or any(c in text for c in ".en"):
        return text
    return text + ".0" if "e" not in text else text


def pointer_text(address):
    return "nullptr" if address == 0 else "%#x" % address
