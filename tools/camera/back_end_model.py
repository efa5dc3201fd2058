"""The back end's picture path in numpy, block by block, as the simulated
back end is meant to run it: a raw frame in the colour order its first pixel
names (0 R, 1 Gr, 2 Gb, 3 B; Gr is GRBG, even rows G R, odd rows B G)
unpacked as the sensor interfaces write it, taken to 16 bits (its top bits
repeated below), put through raw scaler 0's black-level stage and then the
white-balance stage (both gain stages, per colour site: ((v + input offset)
x gain x 2^shift / 4096, rounded) + output offset, clipped to the stage's
minimum and maximum, then to 16 unsigned bits; the black level takes the
pedestal off as programmed), defect-corrected at the listed sites, halved
across when the raw scaler bins side by side (the demosaic's size half the
frame's), lens-shaded (each site times its gain from the
block's grid, bilinear between its nodes), demosaiced bilinearly with mirrored edges, put
through the colour matrix when it runs (per output channel: the 4.12 row
over the input plus its input offsets, rounded half up, plus the output
offset, clipped to the channel's minimum and maximum and to 16 bits), put
through the gamma stage's curve when it runs (per component, 257 entries
256 apart, linear between them: ((256 - f) T[i] + f T[i + 1] + 128) >> 8
with i = v >> 8, f = v & 255), cut
to back-end scaler 0's window, box-scaled to the output size and turned
into BT.709 limited-range Y'CbCr: format 20 (4:2:0, CbCr of 2 x 2 blocks),
18 (4:2:2, of pixel pairs) or 16 (luma alone)."""
import numpy as np

WHITE = 57087


def pack(codes, bits, unpacked):
    """Lines of packed codes: each group's high bytes, then its low bits
    (first pixel lowest); four pixels a group, two at twelve bits."""
    h, w = codes.shape
    if unpacked or bits == 16:
        return codes.astype("<u2").tobytes(), 2 * w
    if bits == 8:
        return codes.astype(np.uint8).tobytes(), w
    group = 2 if bits == 12 else 4
    low = bits - 8
    lines = []
    for row in codes:
        out = bytearray()
        for g in range(0, w, group):
            px = [int(v) for v in row[g:g + group]] + [0] * (group - len(row[g:g + group]))
            out += bytes(v >> low for v in px)
            lows = sum((v & ((1 << low) - 1)) << (low * k) for k, v in enumerate(px))
            out += lows.to_bytes(group * low // 8, "little")
        lines.append(bytes(out))
    return b"".join(lines), len(lines[0])


def unpack(data, w, h, bits, stride):
    """The codes of a packed frame (lines `stride` bytes apart)."""
    group = 2 if bits == 12 else 4
    low = bits - 8
    nbytes = group + group * low // 8
    groups = (w + group - 1) // group
    lines = np.frombuffer(data, np.uint8)[:stride * h].reshape(h, stride)[:, :groups * nbytes]
    g = lines.reshape(h, groups, nbytes).astype(np.int64)
    lows = np.zeros((h, groups), np.int64)
    for k in range(group * low // 8):
        lows |= g[:, :, group + k] << (8 * k)
    px = [(g[:, :, k] << low) | ((lows >> (low * k)) & ((1 << low) - 1)) for k in range(group)]
    return np.stack(px, axis=-1).reshape(h, groups * group)[:, :w]


def widen(codes, bits):
    """Codes at `bits` taken to 16 bits, their top bits repeated below."""
    codes = np.asarray(codes, np.int64)
    v = codes << (16 - bits)
    fill = bits
    while fill < 16:
        v |= (codes << (16 - bits)) >> fill
        fill += bits
    return v & 0xFFFF


class Wbg:
    """The gain stage's fields per colour, in its channel order Gr, R, B, Gb;
    the default passes the mosaic unchanged."""

    def __init__(self, bypass=True, gain=(4096,) * 4, shift=(0,) * 4, input=(0,) * 4, output=(0,) * 4,
                 minimum=(0,) * 4, maximum=(65535,) * 4):
        self.bypass, self.gain, self.shift = bypass, gain, shift
        self.input, self.output, self.minimum, self.maximum = input, output, minimum, maximum


# The mosaic's four sites as (row, column) parities, in the gain stage's
# channel order Gr, R, B, Gb.
SITES = ((0, 0), (0, 1), (1, 0), (1, 1))
GR = 1


def sites(first=GR):
    """Each channel's (row, column) in the quad of a frame whose top-left
    site is `first`: R and Gb start a column on, Gb and B a row down."""
    dy, dx = int(first >= 2), int(first % 2 == 0)
    return tuple((oy ^ dy, ox ^ dx) for oy, ox in SITES)


def white_balance(m, stage, first=GR):
    if stage.bypass:
        return m
    out = np.empty(m.shape, np.int64)
    for c, (oy, ox) in enumerate(sites(first)):
        v = m[oy::2, ox::2].astype(np.int64) + stage.input[c]
        v = (v * stage.gain[c] * (1 << stage.shift[c]) + 2048) >> 12
        v = np.minimum(np.maximum(v + stage.output[c], stage.minimum[c]), stage.maximum[c])
        out[oy::2, ox::2] = np.clip(v, 0, 65535)
    return out


class Lsc:
    """The lens-shading block's grid: `columns` x `rows` nodes, each four
    2.13 gains (even row's even and odd site, odd row's), the intervals
    2^32 / step a Bayer quad and the offsets in 1/32768 of a step on the
    frame's columns and rows (two a quad)."""

    def __init__(self, columns, rows, interval, offset, gains):
        self.columns, self.rows, self.interval, self.offset = columns, rows, interval, offset
        self.gains = np.asarray(gains, np.float64).reshape(rows, columns, 4)


def shade(m, stage):
    """Each site times its gain: per axis the site's Bayer quad at offset /
    65536 + quad x interval / 2^32 nodes, blended bilinearly between the
    nodes around it (the last node past the grid); rounded, held to 16 bits."""
    if stage is None:
        return m
    h, w = m.shape

    def axis(quads, interval, offset, nodes):
        pos = offset / 65536.0 + np.arange(quads) * (interval / 4294967296.0)
        node = np.floor(pos)
        past = node >= nodes - 1
        first = np.where(past, nodes - 1, node).astype(int)
        return first, np.minimum(first + 1, nodes - 1), np.where(past, 0.0, pos - node)

    x0, x1, fx = axis((w + 1) // 2, stage.interval[0], stage.offset[0], stage.columns)
    y0, y1, fy = axis((h + 1) // 2, stage.interval[1], stage.offset[1], stage.rows)
    out = np.empty(m.shape, np.int64)
    for oy, ox in SITES:
        g = stage.gains[:, :, 2 * oy + ox]
        qy, qx = np.arange(oy, h, 2) // 2, np.arange(ox, w, 2) // 2
        top = g[y0[qy]][:, x0[qx]] * (1 - fx[qx]) + g[y0[qy]][:, x1[qx]] * fx[qx]
        bottom = g[y1[qy]][:, x0[qx]] * (1 - fx[qx]) + g[y1[qy]][:, x1[qx]] * fx[qx]
        gain = top * (1 - fy[qy])[:, None] + bottom * fy[qy][:, None]
        out[oy::2, ox::2] = np.minimum(np.floor(m[oy::2, ox::2] * gain / 8192.0 + 0.5), 65535)
    return out


def demosaic(m, first=GR):
    """Bilinear in the colour order `first` names, the edges mirrored; each
    site computes only the means its missing colours take."""
    h, w = m.shape
    p = np.pad(m, 1, mode="reflect")
    rgb = np.empty((h, w, 3), m.dtype)
    for c, (oy, ox) in enumerate(sites(first)):
        at = lambda dx, dy: p[1 + dy + oy:1 + dy + h:2, 1 + dx + ox:1 + dx + w:2]
        here = at(0, 0)
        across = (at(-1, 0) + at(1, 0) + 1) // 2
        down = (at(0, -1) + at(0, 1) + 1) // 2
        if c in (0, 3):  # green: red and blue beside it, by the row's kind (Gr's the red row)
            red, blue = (across, down) if c == 0 else (down, across)
            rgb[oy::2, ox::2] = np.stack([red, here, blue], axis=-1)
            continue
        cross = (at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1) + 2) // 4
        diag = (at(-1, -1) + at(1, -1) + at(-1, 1) + at(1, 1) + 2) // 4
        rgb[oy::2, ox::2] = np.stack([here, cross, diag] if c == 1 else [diag, cross, here], axis=-1)
    return rgb


class Ccm:
    """The colour matrix's fields: nine 4.12 coefficients row-major, per
    channel (R, G, B) the input and output offsets and the clips; the
    default is bypassed."""

    def __init__(self, bypass=True, matrix=(4096, 0, 0, 0, 4096, 0, 0, 0, 4096), input=(0,) * 3, output=(0,) * 3,
                 minimum=(0,) * 3, maximum=(65535,) * 3):
        self.bypass, self.matrix, self.input, self.output = bypass, matrix, input, output
        self.minimum, self.maximum = minimum, maximum


def colour_matrix(rgb, stage):
    if stage is None or stage.bypass:
        return rgb
    m = np.asarray(stage.matrix, np.int64).reshape(3, 3)
    v = rgb.astype(np.int64) + np.asarray(stage.input, np.int64)
    v = ((v @ m.T + 2048) >> 12) + np.asarray(stage.output, np.int64)
    v = np.minimum(np.maximum(v, np.asarray(stage.minimum, np.int64)), np.asarray(stage.maximum, np.int64))
    return np.clip(v, 0, 65535)


def tone(rgb, curve):
    """Each value through its component's curve (`curve`: 3 x 257 entries,
    R, G, B); None passes the picture."""
    if curve is None:
        return rgb
    t = np.asarray(curve, np.int64).reshape(3, 257)
    v = rgb.astype(np.int64)
    i, f = v >> 8, v & 255
    c = np.arange(3)
    return ((256 - f) * t[c, i] + f * t[c, np.minimum(i + 1, 256)] + 128) >> 8


def histogram(rgb):
    """The RGB histogram block's four 256-bin histograms (red, green, blue,
    BT.709 luma in integer weights) of the linear values."""
    v = rgb.reshape(-1, 3).astype(np.int64)
    luma = (2126 * v[:, 0] + 7152 * v[:, 1] + 722 * v[:, 2]) // 10000
    return np.stack([np.bincount(x >> 8, minlength=256)[:256] for x in (v[:, 0], v[:, 1], v[:, 2], luma)])


def window(rgb, ow, oh, crop=None):
    """The part back-end scaler 0 takes: from its crop start, the output
    size times its 16.16 steps (rounded), the rest of the frame where a
    step is 0; None or a zero crop with zero steps is the whole frame."""
    if not crop:
        return rgb
    x, y, sx, sy = crop
    h, w, _ = rgb.shape
    cw = (ow * sx + 0x8000) >> 16 if sx else w - x
    ch = (oh * sy + 0x8000) >> 16 if sy else h - y
    return rgb[y:y + ch, x:x + cw]


def box(rgb, ow, oh):
    h, w, _ = rgb.shape
    if (h, w) == (oh, ow):  # one-pixel boxes: each is its mean
        out = rgb.astype(np.float64)
    elif h % oh == 0 and w % ow == 0:  # whole boxes: one reshape
        out = rgb.reshape(oh, h // oh, ow, w // ow, 3).mean(axis=(1, 3))
    else:
        out = np.zeros((oh, ow, 3))
        for j in range(oh):
            for i in range(ow):
                out[j, i] = rgb[j * h // oh:(j + 1) * h // oh, i * w // ow:(i + 1) * w // ow].reshape(-1, 3).mean(axis=0)
    return out / WHITE


def phases(table):
    """The 17 phases (0 to 16) x 9 taps of a packed 72-coefficient table:
    tap-major 9 rows of 8, column c (1-7) phase c, column 0 taps 0-3 of the
    half-sample phase 0 and taps 4-8 of the on-sample phase 8; the rest by
    mirror symmetry (phase 16 - p, tap 8 - t)."""
    t = np.asarray(table, np.int64).reshape(9, 8)
    p = np.zeros((17, 9), np.int64)
    p[1:8] = t[:, 1:8].T
    p[0, :4] = t[:4, 0]
    p[0, 4:8] = t[:4, 0][::-1]
    p[8, 4:] = t[4:, 0]
    p[8, :4] = t[5:, 0][::-1]
    for q in range(9, 17):
        p[q] = p[16 - q][::-1]
    return p


def axis(out, step):
    """Each output position's first sample (n - 4) and phase: centres
    aligned, (x + 1/2) step - 1/2 in 16.16, phase 8 + round(16 d) about the
    nearest sample n."""
    pos = np.arange(out, dtype=np.int64) * step + step // 2 - 0x8000
    n = (pos + 0x8000) >> 16
    d = pos - (n << 16)
    return n - 4, 8 + ((d * 16 + 0x8000) >> 16)


def polyphase(rgb, ow, oh, taps):
    """Back-end scaler 0's filter: `taps` = (step x, step y, horizontal
    table, vertical table); horizontal then vertical, 9 taps over samples
    held inside the window, each pass rounded from 2.13 and held to 16 bits."""
    sx, sy, th, tv = taps

    def run(v, out, step, table):  # along axis 0
        first, phase = axis(out, step)
        k = phases(table)[phase]
        n = v.shape[0]
        # A tap no output weighs adds nothing; the lines go a band at a
        # time, so a full-size picture's sums stay small.
        taps = [j for j in range(9) if k[:, j].any()]
        result = np.empty((out,) + v.shape[1:], np.int64)
        band = 64
        for at in range(0, v.shape[1], band):
            part = v[:, at:at + band]
            acc = np.zeros((out,) + part.shape[1:], np.int64)
            for j in taps:
                idx = np.clip(first + j, 0, n - 1)
                w = k[:, j].reshape((out,) + (1,) * (part.ndim - 1))
                acc += w * part[idx].astype(np.int64)
            result[:, at:at + band] = np.clip((acc + 4096) >> 13, 0, 65535)
        return result

    across = run(rgb.transpose(1, 0, 2), ow, sx, th).transpose(1, 0, 2)
    return run(across, oh, sy, tv)


def yuv(px, fmt):
    """Format 20: CbCr of 2 x 2 blocks; 18: of pixel pairs on each line; 16: none.
    Full scale is WHITE: each channel is held to it before the mix (a
    curve's output may pass it), for luma and chroma alike."""
    oh, ow, _ = px.shape
    k = np.array([0.2126, 0.7152, 0.0722])
    px = np.minimum(px, 1.0)
    y = np.clip(np.round(16 + 219 * (px @ k)), 0, 255)
    if fmt == 16:
        return y.astype(np.uint8), np.zeros((0, ow), np.uint8)
    lines = 2 if fmt == 20 else 1
    c = px.reshape(oh // lines, lines, ow // 2, 2, 3).mean(axis=(1, 3))
    yy = c @ k
    cb = np.clip(np.round(128 + 224 * (c[..., 2] - yy) / 1.8556), 0, 255)
    cr = np.clip(np.round(128 + 224 * (c[..., 0] - yy) / 1.5748), 0, 255)
    uv = np.stack([cb, cr], axis=-1).reshape(oh // lines, ow)
    return y.astype(np.uint8), uv.astype(np.uint8)


def black_level(codes, bits, stage=None, first=GR):
    """Raw scaler 0's black-level stage (a gain stage) on the codes at 16 bits."""
    return white_balance(widen(codes, bits), stage or Wbg(), first)


def defects(m, sites):
    """Raw scaler 0's static defect correction on the balanced mosaic: each
    (row, column) inside the frame, in table order, takes the mean of its
    colour's neighbours two columns left and right, rounded half up (the one
    there at the frame's edge)."""
    if not sites:
        return m
    m = m.copy()
    h, w = m.shape
    for r, c in sites:
        if r >= h or c >= w or (c < 2 and c + 2 >= w):
            continue
        a = int(m[r, c - 2]) if c >= 2 else int(m[r, c + 2])
        b = int(m[r, c + 2]) if c + 2 < w else int(m[r, c - 2])
        m[r, c] = (a + b + 1) // 2
    return m


def defect_sites(entries):
    """The sites of static-table entries (column bits 0-12, row in its band
    bits 13-23; an entry whose low 24 bits are all ones starts the next
    2048 rows)."""
    band, out = 0, []
    for e in entries:
        if e & 0xFFFFFF == 0xFFFFFF:
            band = 2048
            continue
        out.append((((e >> 13) & 0x7FF) + band, e & 0x1FFF))
    return out


def bin_columns(m):
    """The raw scaler's side-by-side binning: each line's sites of a colour
    paired in order (columns 4k + p and 4k + p + 2 give 2k + p), each the
    rounded-half-up mean of the two; the width a multiple of 4."""
    m = np.asarray(m, np.int64)
    h, w = m.shape
    q = m.reshape(h, w // 4, 2, 2)  # quads of columns: (pair, colour)
    return ((q[:, :, 0, :] + q[:, :, 1, :] + 1) // 2).reshape(h, w // 2)


def picture(codes, bits, ow, oh, fmt=20, stage=None, crop=None, ccm=None, lsc=None, taps=None, curve=None, blc=None,
            dpc=None, binned=False, first=GR):
    """The luma and chroma planes the back end writes for a raw frame; with
    `taps` (scaler 0's steps and tables) its window is filtered to the
    output, else boxed; `curve` is the tone curve the window takes first;
    `blc` the black-level stage (None bypasses it); `dpc` the defect sites
    corrected (in the sensor's columns); `binned` halves the mosaic across
    after them, ahead of the lens shading; `first` the frame's first pixel."""
    balanced = defects(white_balance(black_level(codes, bits, blc, first), stage or Wbg(), first), dpc)
    if binned:
        balanced = bin_columns(balanced)
    rgb = colour_matrix(demosaic(shade(balanced, lsc), first), ccm)
    cut = window(tone(rgb, curve), ow, oh, crop)
    if taps:
        return yuv(np.minimum(polyphase(cut, ow, oh, taps) / WHITE, 1.0), fmt)
    return yuv(box(cut, ow, oh), fmt)
