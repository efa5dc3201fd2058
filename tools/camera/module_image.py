"""What the sensor module-image writers share: the most-significant-bit-
first record stream, the per-kind defect counts (kind 5's two bytes, big
endian), the command line's serial and defects, and writing the image.
Standard library only."""

DEFAULT_SERIAL = "1a2b3c4d5e6f708192a3b4"


class Bits:
    """Bits into `image` from byte `start`; past byte `end` (the image's end
    by default) raises ValueError(`past`)."""

    def __init__(self, image, start, end=None, past="the defect records run past the image"):
        self.image, self.bit = image, start * 8
        self.end = len(image) if end is None else end
        self.past = past

    def fresh_byte(self):
        self.bit = (self.bit + 7) // 8 * 8

    def put(self, value, width):
        for i in range(width - 1, -1, -1):
            byte = self.bit // 8
            if byte >= self.end:
                raise ValueError(self.past)
            if (value >> i) & 1:
                self.image[byte] |= 0x80 >> (self.bit % 8)
            self.bit += 1


def set_count(image, at, kind, n):
    """Kind 5's count is two bytes at `at`, the others one."""
    if kind == 5:
        image[at:at + 2] = n.to_bytes(2, "big")
    else:
        image[at] = n


def parse_serial(p, text):
    serial = bytes.fromhex(text)
    if len(serial) != 11:
        p.error("the serial is 11 bytes")
    return serial


def parse_defects(p, texts, kinds, fields=(3, 4)):
    """KIND,A,B[,D] each, D 0 when left out; the kind one of `kinds`."""
    defects = []
    for d in texts:
        parts = [int(x, 0) for x in d.split(",")]
        if len(parts) not in fields or parts[0] not in kinds:
            p.error(f"bad defect {d}")
        defects.append(tuple(parts + [0] * (max(fields) - len(parts))))
    return defects


def check_counts(p, defects, kinds, name):
    for k in kinds:
        if sum(1 for d in defects if d[0] == k) > (65535 if k == 5 else 255):
            p.error(f"at most 255 defects of a {name} ({name} 5: 65535)")


def write(p, out, build):
    """The image `build()` makes into `out`; its ValueError is the usage error."""
    try:
        image = build()
    except ValueError as e:
        p.error(str(e))
    with open(out, "wb") as f:
        f.write(image)
    return 0
