#!/usr/bin/env python3
"""Generates the SVG icons of the user interface.

    make_icons.py OUTPUT_FOLDER          writes every <name>.svg into the folder
    make_icons.py OUTPUT_FOLDER --check  writes nothing; exits 1 when a file differs

Each icon is built here from a few geometric shapes (polygons, rounded rectangles, circles,
ring sectors) on a 960-unit grid. The icons drawn by IconButton sit in the frame
"0 -960 960 960" and are filled with #1f1f1f, the colour IconButton replaces by the button's
icon colour; the two MIDI port icons are 228 x 192 and black, the colour the track card
replaces. Shapes are designed with y growing downwards from 0 and shifted into the frame when
written. Python standard library only; the output is deterministic.
"""

import math
import os
import sys

ICON_FILL = "#1f1f1f"
MIDI_FILL = "#000000"


# ==================================================================================================
# Numbers and path pieces.

def num(v):
    """v with at most one decimal, without a trailing ".0"."""
    r = round(v, 1)
    return str(int(r)) if r == int(r) else "%.1f" % r


class Shape:
    """Path data of one shape in the design frame (y down from 0), shifted by dy when written."""

    def __init__(self, dy):
        self.dy = dy
        self.parts = []

    def pt(self, x, y):
        return "%s %s" % (num(x), num(y + self.dy))

    def polygon(self, points):
        self.parts.append("M" + " ".join(self.pt(x, y) for x, y in points) + "Z")
        return self

    def rect(self, x, y, w, h):
        return self.polygon([(x, y), (x + w, y), (x + w, y + h), (x, y + h)])

    def rounded_rect(self, x, y, w, h, r, corners=(True, True, True, True)):
        """Clockwise; corners are top-left, top-right, bottom-right, bottom-left."""
        tl, tr, br, bl = (r if c else 0 for c in corners)
        d = ["M" + self.pt(x + tl, y), "H" + num(x + w - tr)]
        if tr:
            d.append("A%s %s 0 0 1 %s" % (num(tr), num(tr), self.pt(x + w, y + tr)))
        d.append("V" + num(y + h - br + self.dy))
        if br:
            d.append("A%s %s 0 0 1 %s" % (num(br), num(br), self.pt(x + w - br, y + h)))
        d.append("H" + num(x + bl))
        if bl:
            d.append("A%s %s 0 0 1 %s" % (num(bl), num(bl), self.pt(x, y + h - bl)))
        d.append("V" + num(y + tl + self.dy))
        if tl:
            d.append("A%s %s 0 0 1 %s" % (num(tl), num(tl), self.pt(x + tl, y)))
        self.parts.append("".join(d) + "Z")
        return self

    def circle(self, cx, cy, r):
        self.parts.append("M%sA%s %s 0 1 1 %sA%s %s 0 1 1 %sZ"
                          % (self.pt(cx - r, cy), num(r), num(r), self.pt(cx + r, cy),
                             num(r), num(r), self.pt(cx - r, cy)))
        return self

    def ellipse(self, cx, cy, rx, ry):
        self.parts.append("M%sA%s %s 0 1 1 %sA%s %s 0 1 1 %sZ"
                          % (self.pt(cx - rx, cy), num(rx), num(ry), self.pt(cx + rx, cy),
                             num(rx), num(ry), self.pt(cx - rx, cy)))
        return self

    def sector(self, cx, cy, r_in, r_out, a0, a1):
        """The band between radii r_in and r_out from angle a0 to a1 (degrees, clockwise on
        screen from the positive x axis)."""
        def at(r, a):
            t = math.radians(a)
            return cx + r * math.cos(t), cy + r * math.sin(t)

        large = 1 if abs(a1 - a0) > 180 else 0
        self.parts.append("M%sA%s %s 0 %d 1 %sL%sA%s %s 0 %d 0 %sZ"
                          % (self.pt(*at(r_out, a0)), num(r_out), num(r_out), large,
                             self.pt(*at(r_out, a1)), self.pt(*at(r_in, a1)), num(r_in), num(r_in),
                             large, self.pt(*at(r_in, a0))))
        return self

    def data(self):
        return "".join(self.parts)


def rotated_bar(cx, cy, length, thickness, degrees):
    """Corner points of a bar centred on (cx, cy), turned by degrees."""
    t = math.radians(degrees)
    ux, uy = math.cos(t), math.sin(t)
    vx, vy = -uy, ux
    hl, ht = length / 2, thickness / 2
    return [(cx + sx * hl * ux + sy * ht * vx, cy + sx * hl * uy + sy * ht * vy)
            for sx, sy in ((-1, -1), (1, -1), (1, 1), (-1, 1))]


# ==================================================================================================
# The 960-unit icons. Each function returns a list of (path data, even-odd) pairs; shapes that
# overlap go into paths of their own, holes are cut with the even-odd rule.

DY = -960      # design frame y = 0 ... 960 becomes the frame's -960 ... 0


def s():
    return Shape(DY)


def stop_icon():
    return [(s().rounded_rect(240, 240, 480, 480, 56).data(), False)]


def play_icon():
    ring = s().circle(480, 480, 400).circle(480, 480, 320)
    ring.polygon([(388, 306), (668, 480), (388, 654)])
    return [(ring.data(), True)]


def record_icon():
    return [(s().circle(480, 480, 400).circle(480, 480, 320).circle(480, 480, 190).data(), True)]


def pads_icon():
    shape = s()
    for x in (120, 520):
        for y in (120, 520):
            shape.rounded_rect(x, y, 320, 320, 64)
    return [(shape.data(), False)]


def outlined_rounded_rect(shape, x, y, w, h, r, t):
    shape.rounded_rect(x, y, w, h, r)
    shape.rounded_rect(x + t, y + t, w - 2 * t, h - 2 * t, max(0, r - t))
    return shape


def grid_icon():
    shape = s()
    t = 80
    outlined_rounded_rect(shape, 120, 120, 320, 400, 56, t)
    outlined_rounded_rect(shape, 120, 600, 320, 240, 56, t)
    outlined_rounded_rect(shape, 520, 120, 320, 240, 56, t)
    outlined_rounded_rect(shape, 520, 440, 320, 400, 56, t)
    return [(shape.data(), True)]


def corner(x, y, dx, dy, arm, t):
    """An L of two arms of length arm and thickness t whose outer corner is (x, y) and whose
    arms run in the directions dx and dy (each +1 or -1)."""
    points = [(0, 0), (arm, 0), (arm, t), (t, t), (t, arm), (0, arm)]
    pts = [(x + dx * px, y + dy * py) for px, py in points]
    return pts if dx * dy > 0 else list(reversed(pts))


def fullscreen_icon():
    shape = s()
    arm, t = 260, 80
    shape.polygon(corner(120, 120, 1, 1, arm, t))
    shape.polygon(corner(840, 120, -1, 1, arm, t))
    shape.polygon(corner(840, 840, -1, -1, arm, t))
    shape.polygon(corner(120, 840, 1, -1, arm, t))
    return [(shape.data(), False)]


def fullscreen_exit_icon():
    shape = s()
    arm, t = 260, 80
    # Each L has its corner towards the middle and its arms running out towards the edges.
    shape.polygon(corner(380, 380, -1, -1, arm, t))
    shape.polygon(corner(580, 380, 1, -1, arm, t))
    shape.polygon(corner(580, 580, 1, 1, arm, t))
    shape.polygon(corner(380, 580, -1, 1, arm, t))
    return [(shape.data(), False)]


def gear_points(cx, cy, teeth, r_body, r_tip, tip_half, root_half):
    """Outline of a gear as a polygon with arcs approximated by short chords."""
    points = []
    step = 360.0 / teeth
    for i in range(teeth):
        c = -90 + i * step
        segments = [(c - root_half, r_body), (c - tip_half, r_tip), (c + tip_half, r_tip),
                    (c + root_half, r_body)]
        for a, r in segments:
            t = math.radians(a)
            points.append((cx + r * math.cos(t), cy + r * math.sin(t)))
        # The body between two teeth, as chords of the body circle.
        a0, a1 = c + root_half, c + step - root_half
        for k in range(1, 3):
            t = math.radians(a0 + (a1 - a0) * k / 3)
            points.append((cx + r_body * math.cos(t), cy + r_body * math.sin(t)))
    return points


def settings_icon():
    shape = s()
    shape.polygon(gear_points(480, 480, 8, 300, 410, 10, 15))
    shape.circle(480, 480, 130)
    return [(shape.data(), True)]


SPEAKER_BODY = [(120, 360), (270, 360), (470, 170), (470, 790), (270, 600), (120, 600)]


def speaker_icon():
    shape = s().polygon(SPEAKER_BODY)
    shape.sector(470, 480, 130, 200, -42, 42)
    shape.sector(470, 480, 270, 340, -50, 50)
    return [(shape.data(), False)]


def speaker_muted_icon():
    cross_a = s().polygon(rotated_bar(690, 480, 380, 80, 45))
    cross_b = s().polygon(rotated_bar(690, 480, 380, 80, -45))
    return [(s().polygon(SPEAKER_BODY).data(), False), (cross_a.data(), False),
            (cross_b.data(), False)]


def undo_icon():
    """A hook: an arrowhead pointing left at the top, a half ring on the right, a tail at the
    bottom, drawn as one outline."""
    shape = s()
    cx, cy, r_out, r_in = 560, 520, 280, 200
    shape.parts.append(
        "M%s %s %s %sA%s %s 0 0 1 %sL%s %s %sA%s %s 0 0 0 %sL%s %sZ"
        % (shape.pt(110, 280), shape.pt(330, 110), shape.pt(330, 240), shape.pt(cx, cy - r_out),
           num(r_out), num(r_out), shape.pt(cx, cy + r_out), shape.pt(220, cy + r_out),
           shape.pt(220, cy + r_in), shape.pt(cx, cy + r_in), num(r_in), num(r_in),
           shape.pt(cx, cy - r_in), shape.pt(330, cy - r_in), shape.pt(330, 450)))
    return [(shape.data(), False)]


def clear_icon():
    shape = s()
    shape.rounded_rect(150, 190, 660, 76, 20)                       # lid
    shape.rounded_rect(360, 110, 240, 100, 28, (True, True, False, False))    # handle
    body = s().rounded_rect(220, 300, 520, 540, 56, (False, False, True, True))
    body.rounded_rect(352, 400, 64, 340, 32).rounded_rect(544, 400, 64, 340, 32)
    return [(shape.data(), False), (body.data(), True)]


def project_icon():
    back = s()
    # Two pages behind the front one show as L-shaped edges above and to its right.
    back.polygon([(250, 110), (840, 110), (840, 720), (770, 720), (770, 180), (250, 180)])
    front = s().rounded_rect(120, 250, 580, 600, 40)
    front.ellipse(350, 690, 96, 74)
    front.polygon([(406, 690), (406, 390), (560, 440), (560, 520), (466, 490), (466, 690)])
    return [(back.data(), False), (front.data(), True)]


def swap_vert_icon():
    shape = s()
    shape.polygon([(320, 110), (510, 330), (360, 330), (360, 850), (280, 850), (280, 330),
                   (130, 330)])
    shape.polygon([(640, 850), (450, 630), (600, 630), (600, 110), (680, 110), (680, 630),
                   (830, 630)])
    return [(shape.data(), False)]


def swap_horiz_icon():
    shape = s()
    shape.polygon([(850, 320), (630, 510), (630, 360), (110, 360), (110, 280), (630, 280),
                   (630, 130)])
    shape.polygon([(110, 640), (330, 450), (330, 600), (850, 600), (850, 680), (330, 680),
                   (330, 830)])
    return [(shape.data(), False)]


def mic_icon():
    shape = s()
    shape.rounded_rect(350, 100, 260, 460, 130)
    shape.sector(480, 420, 230, 300, 0, 180)
    shape.rect(440, 716, 80, 104)
    shape.rounded_rect(300, 800, 360, 70, 35)
    return [(shape.data(), False)]


def folder_icon():
    shape = s()
    outer = [(120, 160), (400, 160), (480, 240), (840, 240), (840, 800), (120, 800)]
    inner = [(200, 240), (367, 240), (447, 320), (760, 320), (760, 720), (200, 720)]
    shape.polygon(outer).polygon(inner)
    return [(shape.data(), True)]


def tray(shape):
    shape.polygon([(140, 600), (220, 600), (220, 760), (740, 760), (740, 600), (820, 600),
                   (820, 840), (140, 840)])
    return shape


def import_icon():
    shape = tray(s())
    shape.polygon([(440, 110), (520, 110), (520, 470), (650, 470), (480, 660), (310, 470),
                   (440, 470)])
    return [(shape.data(), False)]


def export_icon():
    shape = tray(s())
    shape.polygon([(480, 110), (650, 300), (520, 300), (520, 660), (440, 660), (440, 300),
                   (310, 300)])
    return [(shape.data(), False)]


# ==================================================================================================
# The MIDI port icons: a five-pin socket with an arrow into it (in) or out of it (out).

def midi_socket(shape):
    cx, cy = 88, 96
    shape.circle(cx, cy, 84).circle(cx, cy, 64)
    for a in (180, 225, 270, 315, 0):
        t = math.radians(a)
        shape.circle(cx + 38 * math.cos(t), cy + 38 * math.sin(t), 10)
    shape.rect(78, 132, 20, 16)     # the key notch at the bottom
    return shape


def midi_in_icon():
    shape = midi_socket(Shape(0))
    shape.polygon([(228, 60), (184, 96), (228, 132)])
    return [(shape.data(), True)]


def midi_out_icon():
    shape = midi_socket(Shape(0))
    shape.polygon([(184, 60), (228, 96), (184, 132)])
    return [(shape.data(), True)]


# ==================================================================================================

ICONS = {
    # The track card.
    "speaker": speaker_icon,
    "speaker_muted": speaker_muted_icon,
    "stop": stop_icon,
    "undo": undo_icon,
    "clear": clear_icon,
    # The pad grid's two swap buttons.
    "swap_vert": swap_vert_icon,
    "swap_horiz": swap_horiz_icon,
    # The main window's header and transport bar.
    "play": play_icon,
    "fullscreen": fullscreen_icon,
    "fullscreen_exit": fullscreen_exit_icon,
    "grid": grid_icon,
    "pads": pads_icon,
    "project": project_icon,
    "settings": settings_icon,
    # Further glyphs of the same set for the loop menus and the track inputs.
    "record": record_icon,
    "mic": mic_icon,
    "folder": folder_icon,
    "import": import_icon,
    "export": export_icon,
}

MIDI_ICONS = {
    "midi_in": midi_in_icon,
    "midi_out": midi_out_icon,
}


def paths_xml(shapes):
    return "".join('<path%s d="%s"/>' % (' fill-rule="evenodd"' if evenodd else "", d)
                   for d, evenodd in shapes)


def icon_svg(shapes):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" '
            'viewBox="0 -960 960 960" fill="%s">%s</svg>\n' % (ICON_FILL, paths_xml(shapes)))


def midi_svg(shapes):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="228" height="192" '
            'viewBox="0 0 228 192" fill="%s">%s</svg>\n' % (MIDI_FILL, paths_xml(shapes)))


def all_files():
    files = {name + ".svg": icon_svg(make()) for name, make in ICONS.items()}
    files.update({name + ".svg": midi_svg(make()) for name, make in MIDI_ICONS.items()})
    return files


def main(argv):
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] != "--check"):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2

    folder, check = argv[1], len(argv) == 3
    differing = []

    for name, text in sorted(all_files().items()):
        path = os.path.join(folder, name)
        data = text.encode("ascii")
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        differing.append(name)
            except OSError:
                differing.append(name)
        else:
            os.makedirs(folder, exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

    for name in differing:
        print("differs from the generator's output: " + name, file=sys.stderr)
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
