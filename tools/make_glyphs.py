#!/usr/bin/python3
"""Builds web/fonts/tarnwick-glyphs.woff2: the pages' own symbols (the ones of their
buttons, labels and notices that the text fonts lack), so that a desktop without an
emoji or symbol font still shows them. Each glyph is SVG path data on a 1000-unit
square, y down. Run it again after changing a glyph (Debian: python3-fonttools,
python3-brotli); the built font is kept in the checkout."""
import os
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.svgLib.path import parse_path

OUT = os.path.join(os.path.dirname(__file__), '..', 'web', 'fonts', 'tarnwick-glyphs.woff2')


def circle(cx, cy, r, hole=False):
    s = 1 if hole else 0
    return f'M{cx - r} {cy} A{r} {r} 0 1 {s} {cx + r} {cy} A{r} {r} 0 1 {s} {cx - r} {cy} Z'


def rect(x0, y0, x1, y1, hole=False):
    return f'M{x0} {y0} V{y1} H{x1} V{y0} Z' if hole else f'M{x0} {y0} H{x1} V{y1} H{x0} Z'


UNDO = 'M830 620 A330 330 0 0 0 170 620 L60 620 L220 820 L380 620 L270 620 A230 230 0 0 1 730 620 Z'
REDO = 'M170 620 A330 330 0 0 1 830 620 L940 620 L780 820 L620 620 L730 620 A230 230 0 0 0 270 620 Z'
WAVE = 'M150 {a} C250 {b} 380 {b} 500 {c} C620 {d} 750 {d} 850 {e} L850 {f} C750 {g} 620 {g} 500 {h} C380 {i} 250 {i} 150 {j} Z'


def wave(y):
    return WAVE.format(a=y, b=y - 100, c=y - 20, d=y + 60, e=y - 40, f=y + 50, g=y + 150, h=y + 70, i=y - 10, j=y + 90)


def star(cx, cy, r):
    q = r * 0.1
    return (f'M{cx} {cy - r} Q{cx + q} {cy - q} {cx + r} {cy} Q{cx + q} {cy + q} {cx} {cy + r} '
            f'Q{cx - q} {cy + q} {cx - r} {cy} Q{cx - q} {cy - q} {cx} {cy - r} Z')


GLYPHS = {
    0x2713: 'M100 520 L210 410 L400 600 L790 210 L900 320 L400 820 Z',  # ✓
    0x2717: 'M180 260 L290 150 L500 360 L710 150 L820 260 L610 470 L820 680 L710 790 L500 580 L290 790 L180 680 L390 470 Z',  # ✗
    0x25B6: 'M250 150 L870 500 L250 850 Z',  # ▶
    0x25C6: 'M500 100 L900 500 L500 900 L100 500 Z',  # ◆
    0x25CF: circle(500, 500, 330),  # ●
    0x25A0: rect(200, 200, 800, 800),  # ■
    0x275A: rect(390, 120, 610, 880),  # ❚
    0x2192: 'M80 440 H640 V270 L920 500 L640 730 V560 H80 Z',  # →
    0x2190: 'M920 440 H360 V270 L80 500 L360 730 V560 H920 Z',  # ←
    0x21C5: 'M290 880 V330 H160 L350 100 L540 330 H410 V880 Z M710 120 V670 H840 L650 900 L460 670 H590 V120 Z',  # ⇅
    0x2248: wave(400) + ' ' + wave(620),  # ≈
    0x21B6: UNDO,  # ↶
    0x21B7: REDO,  # ↷
    0x21BB: REDO,  # ↻
    0x267B: REDO,  # ♻
    0x266A: 'M230 760 A150 110 0 1 0 530 760 A150 110 0 1 0 230 760 Z ' + rect(460, 150, 530, 760)
            + ' M530 150 C690 200 770 310 720 450 C690 360 620 320 530 310 Z',  # ♪
    0x266B: 'M120 780 A140 100 0 1 0 400 780 A140 100 0 1 0 120 780 Z ' + rect(340, 200, 400, 780)
            + ' M560 700 A140 100 0 1 0 840 700 A140 100 0 1 0 560 700 Z ' + rect(780, 120, 840, 700)
            + ' M340 200 L840 120 L840 240 L340 320 Z',  # ♫
    0x270B: 'M250 450 H750 V750 Q750 900 600 900 H400 Q250 900 250 750 Z ' + rect(250, 220, 355, 500) + ' '
            + rect(380, 140, 485, 500) + ' ' + rect(515, 160, 620, 500) + ' ' + rect(645, 240, 750, 500)
            + ' M260 620 L110 430 L190 370 L330 540 Z',  # ✋
    0x270A: 'M220 400 H780 V740 Q780 900 620 900 H380 Q220 900 220 740 Z ' + circle(290, 400, 80) + ' '
            + circle(430, 380, 80) + ' ' + circle(570, 380, 80) + ' ' + circle(710, 400, 80),  # ✊
    0x1F9E9: rect(180, 300, 740, 860) + ' ' + circle(460, 280, 110) + ' ' + circle(760, 580, 110),  # 🧩
    0x1F3A8: circle(500, 500, 400) + ' ' + circle(610, 690, 80, True) + ' ' + circle(310, 380, 65, True) + ' '
             + circle(500, 270, 65, True) + ' ' + circle(690, 380, 65, True),  # 🎨
    0x1F4C2: 'M100 200 H400 L460 270 H820 V400 H290 L100 780 Z M300 440 H960 L760 860 H100 Z',  # 📂
    0x1F3B0: rect(150, 260, 750, 880) + ' ' + rect(200, 440, 330, 640, True) + ' ' + rect(385, 440, 515, 640, True) + ' '
             + rect(570, 440, 700, 640, True) + ' ' + rect(250, 150, 650, 260) + ' ' + rect(800, 330, 860, 700)
             + ' ' + circle(830, 280, 75),  # 🎰
    0x2728: star(420, 580, 380) + ' ' + star(790, 220, 170),  # ✨
    0x26D3: circle(350, 500, 230) + ' ' + circle(350, 500, 130, True) + ' ' + circle(650, 500, 230) + ' '
            + circle(650, 500, 130, True),  # ⛓
}


def glyph(d):
    pen = TTGlyphPen(None)
    # SVG's y runs down: 0 is the ascender (800), 1000 the descender (-200).
    parse_path(d, Cu2QuPen(TransformPen(pen, (1, 0, 0, -1, 0, 800)), 1.0, reverse_direction=True))
    return pen.glyph()


def build():
    names = ['.notdef'] + ['u%04X' % c for c in sorted(GLYPHS)]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({c: 'u%04X' % c for c in GLYPHS})
    glyphs = {'.notdef': TTGlyphPen(None).glyph()}
    glyphs.update({'u%04X' % c: glyph(d) for c, d in GLYPHS.items()})
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (1000, glyphs[n].xMin if hasattr(glyphs[n], 'xMin') else 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': 'Tarnwick Glyphs', 'styleName': 'Regular'})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.font.flavor = 'woff2'
    fb.save(OUT)
    print('wrote', os.path.normpath(OUT), len(GLYPHS), 'glyphs; unicode-range:',
          ','.join('U+%04X' % c for c in sorted(GLYPHS)))


if __name__ == '__main__':
    build()
