"""A value's bytes written as the source would write them: chars, strings, floating numbers and pointers; a string's text from its object's bytes, or from memory."""

import struct

from spans import MOST_TEXT, read_range, read_string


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


def string_text(known, address, length):
    """The text of a string at address (length bytes, or up to its NUL when
    None), and whether some byte of it was never set: read from the last
    reading of known, the object it lies in, where there is one, else now."""
    if known is not None and known.data is not None:
        at = address - known.address
        data, states = known.data[at:], known.states[at:]
        if length is None:
            end = data.find(b"\0")
            if end < 0 and known.address + known.size - address < MOST_TEXT:
                # No NUL in its block: what reads it as a string reads on
                # past the block's end, as a char array without one.
                if "n" in states:
                    return None, False
                return text_of_bytes(data) + " (no \\0)", "u" in states
            length = end if end >= 0 else min(len(data), MOST_TEXT)
        if "n" in states[:length]:
            return None, False
        return text_of_bytes(data[:length]), "u" in states[:length + 1 if length < len(states) else length]
    if length is None:
        found = read_string(address)
        if found is None:
            return None, False
        return text_of_bytes(found[0]), found[1]
    data, states = read_range(address, length)
    if "n" in states:
        return None, False
    return text_of_bytes(data), "u" in states
