#!/usr/bin/env python3
"""Writes the interface's stand-in art (SVG) and its resource file kelvra.qrc.

Run from anywhere: python3 make_art.py. The art is simple geometry of our own; the
resource names are the asset names the pages use ("assets/images/...").
"""
import hashlib
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ART = os.path.join(HERE, "art")
ACCENT = "#2f6fed"


def write(path, text):
    full = os.path.join(ART, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


def svg(size, body, height=None):
    h = height or size
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{h}" '
            f'viewBox="0 0 {size} {h}">{body}</svg>\n')


def connect_button(ring, core, mark):
    body = (f'<circle cx="100" cy="100" r="92" fill="none" stroke="{ring}" stroke-width="10"/>'
            f'<circle cx="100" cy="100" r="74" fill="{core}"/>'
            f'<path d="M100 52 V100" stroke="{mark}" stroke-width="12" stroke-linecap="round"/>'
            f'<path d="M70 68 A44 44 0 1 0 130 68" fill="none" stroke="{mark}" stroke-width="12" '
            f'stroke-linecap="round"/>')
    return svg(200, body)


def logo(size):
    r = size / 2
    return svg(size, f'<rect width="{size}" height="{size}" rx="{size * 0.22}" fill="{ACCENT}"/>'
                     f'<path d="M{r * 0.62} {r * 0.5} V{r * 1.5} M{r * 1.42} {r * 0.5} L{r * 0.7} {r} '
                     f'L{r * 1.42} {r * 1.5}" stroke="white" stroke-width="{size * 0.11}" fill="none" '
                     f'stroke-linecap="round" stroke-linejoin="round"/>')


def tile(glyph, colour):
    return svg(48, f'<rect width="48" height="48" rx="12" fill="{colour}"/>'
                   f'<path d="{glyph}" stroke="white" stroke-width="3.5" fill="none" '
                   f'stroke-linecap="round" stroke-linejoin="round"/>')


GLYPHS = {
    "about_us": "M24 14 V16 M24 21 V34",
    "agent": "M16 34 V26 M24 34 V18 M32 34 V22",
    "agreement": "M16 12 H32 V36 H16 Z M20 20 H28 M20 26 H28",
    "bind_account": "M18 28 L14 32 A5 5 0 0 0 21 39 L25 35 M30 20 L34 16 A5 5 0 0 0 27 9 L23 13 M20 28 L28 20",
    "change_pw": "M16 24 H32 V36 H16 Z M19 24 V19 A5 5 0 0 1 29 19 V24",
    "coupon": "M12 16 H36 V21 A3 3 0 0 0 36 27 V32 H12 V27 A3 3 0 0 0 12 21 Z M24 16 V32",
    "exit": "M22 14 H14 V34 H22 M28 18 L34 24 L28 30 M34 24 H20",
    "invite_friend": "M20 22 A5 5 0 1 0 20 21.9 M12 36 A8 8 0 0 1 28 36 M33 18 V28 M28 23 H38",
    "issue": "M19 18 A5 5 0 1 1 26 23 Q24 24 24 27 M24 32 V33",
    "issue_feedback": "M12 14 H36 V30 H24 L16 36 V30 H12 Z",
    "nike_name": "M14 34 L16 27 L30 13 L35 18 L21 32 Z",
    "privacy": "M24 11 L35 15 V23 Q35 32 24 37 Q13 32 13 23 V15 Z",
    "profit_record": "M14 34 V14 M14 34 H36 M18 28 L24 22 L28 26 L35 18",
    "version": "M24 12 V30 M17 23 L24 30 L31 23 M14 36 H34",
    "vip": "M12 18 L18 30 H30 L36 18 L29 23 L24 14 L19 23 Z",
    "wave": "M10 24 Q16 16 22 24 T34 24 T40 24",
}

MENU = {
    "home": "M4 11 L12 4 L20 11 V20 H4 Z",
    "special": "M4 12 H20 M12 4 V20 M6 6 L18 18",
    "market": "M5 8 H19 L18 20 H6 Z M9 8 V6 A3 3 0 0 1 15 6 V8",
    "ticket": "M4 5 H20 V17 H11 L6 21 V17 H4 Z",
    "profit": "M5 19 V5 M5 19 H20 M8 15 L12 11 L15 14 L20 8",
    "coupon": "M3 7 H21 V10 A2 2 0 0 0 21 14 V17 H3 V14 A2 2 0 0 0 3 10 Z",
    "invite": "M9 11 A3 3 0 1 0 9 10.9 M3 20 A6 6 0 0 1 15 20 M18 8 V14 M15 11 H21",
    "account": "M12 12 A4 4 0 1 0 12 11.9 M4 21 A8 8 0 0 1 20 21",
    "email": "M3 6 H21 V18 H3 Z M3 6 L12 13 L21 6",
    "password": "M6 11 H18 V20 H6 Z M8 11 V8 A4 4 0 0 1 16 8 V11",
    "name": "M4 20 L5 15 L16 4 L20 8 L9 19 Z",
    "cancel": "M5 5 L19 19 M19 5 L5 19",
    "platform": "M4 4 H20 V16 H4 Z M9 20 H15 M12 16 V20",
    "help": "M9 9 A3 3 0 1 1 13 12 Q12 13 12 15 M12 18 V19",
    "doc": "M6 3 H18 V21 H6 Z M9 8 H15 M9 12 H15 M9 16 H13",
    "about": "M12 4 A8 8 0 1 0 12.01 4 M12 8 V9 M12 11 V17",
}

# The interface's own marks, 24 x 24 strokes: the back arrow, refresh, copy, the menu's
# chevrons and the about page's contact rows.
UI_ICONS = {
    "back": '<path d="M15 5 L8 12 L15 19"/>',
    "refresh": '<path d="M19.5 12 A7.5 7.5 0 1 1 17.3 6.7"/><path d="M18 2.8 V7 H13.8"/>',
    "copy": '<rect x="8.5" y="8.5" width="11" height="12" rx="2"/><path d="M5 15.5 V5.5 A2 2 0 0 1 7 3.5 H14.5"/>',
    "chevron_right": '<path d="M9.5 6 L15.5 12 L9.5 18"/>',
    "chevron_down": '<path d="M6 9.5 L12 15.5 L18 9.5"/>',
    "mail": '<rect x="3" y="5.5" width="18" height="13" rx="2"/><path d="M3.5 7 L12 13 L20.5 7"/>',
    "web": '<circle cx="12" cy="12" r="9"/><path d="M3 12 H21 M12 3 Q7 12 12 21 Q17 12 12 3"/>',
    "settings": '<path d="M4 7 H13 M17 7 H20 M4 17 H7 M11 17 H20"/><circle cx="15" cy="7" r="2"/>'
                '<circle cx="9" cy="17" r="2"/>',
    "quick": '<path d="M13 3 L5 13.5 H11.5 L10.5 21 L19 10 H12.5 Z"/>',
    "home": '<path d="M4 11 L12 4 L20 11 V20 H4 Z M10 20 V14 H14 V20"/>',
    "me": '<circle cx="12" cy="8.5" r="4"/><path d="M4.5 20.5 A7.5 7.5 0 0 1 19.5 20.5"/>',
    "telegram": '<path d="M3 11.5 L20.5 4 L17.5 20 L11 15 Z M11 15 L20.5 4 M11 15 V20 L13.5 16.8"/>',
}


def ui_icon(body, colour):
    return svg(24, f'<g stroke="{colour}" stroke-width="1.8" fill="none" stroke-linecap="round" '
                   f'stroke-linejoin="round">{body}</g>')


FLAG_CODES = ["au", "es", "id", "kr", "ph", "sh", "th", "ukr", "br", "fr", "in", "ml", "po", "sg", "tu",
              "us", "ca", "ge", "it", "ne", "ro", "sw", "tw", "vn", "hk", "jp", "nz", "ru", "sz", "uk"]


def flag(code):
    digest = hashlib.sha256(code.encode()).digest()
    colours = ["#%02x%02x%02x" % (digest[i] // 2 + 40, digest[i + 1] // 2 + 40, digest[i + 2] // 2 + 40)
               for i in (0, 3, 6)]
    stripes = "".join(f'<rect y="{i * 16}" width="72" height="16" fill="{c}"/>' for i, c in enumerate(colours))
    return svg(72, stripes + f'<text x="36" y="31" font-family="sans-serif" font-size="18" font-weight="bold" '
                             f'fill="white" text-anchor="middle">{code.upper()}</text>', height=48)


def toggle(track, knob_x, focus=False):
    # The focused switch wears a ring that follows its pill.
    ring = '<rect x="1" y="1" width="42" height="22" rx="11" fill="none" stroke="#172f78" stroke-width="2"/>'
    return svg(44, f'<rect width="44" height="24" rx="12" fill="{track}"/>' + (ring if focus else "") +
               f'<circle cx="{knob_x}" cy="12" r="{8 if focus else 9}" fill="white"/>', height=24)


def main():
    write("images/switch_off.svg", toggle("#c9d3e6", 12))
    write("images/switch_on.svg", toggle(ACCENT, 32))
    write("images/switch_off_focus.svg", toggle("#c9d3e6", 12, True))
    write("images/switch_on_focus.svg", toggle(ACCENT, 32, True))
    write("images/btn_kelvra_idle.svg", connect_button("#c9d3e6", "#eef2fa", "#8a96ad"))
    write("images/btn_kelvra_connecting.svg", connect_button("#f5b342", "#fff6e5", "#f5a623"))
    write("images/btn_kelvra_connected.svg", connect_button(ACCENT, ACCENT, "white"))
    write("images/head.svg", logo(56))
    write("images/kelvra_s.svg", logo(96))
    write("images/app_icon.svg", logo(256))
    for name, body in UI_ICONS.items():
        write(f"images/ui/{name}.svg", ui_icon(body, "#8a8f99" if name.startswith("chevron") else "#4a5366"))
    write("images/ui/copy_on_primary.svg", ui_icon(UI_ICONS["copy"], "white"))
    write("images/plain_icon.svg", svg(48, '<path d="M6 26 L42 10 L30 40 L24 28 Z" fill="#2f6fed"/>'))
    write("images/wel_earth.svg", svg(240, '<circle cx="120" cy="120" r="110" fill="#dfe9fd"/>'
                                           '<path d="M30 100 Q80 60 120 100 T210 100 M40 160 Q90 120 140 160 '
                                           'T200 150" stroke="#2f6fed" stroke-width="8" fill="none"/>'))
    palette = ["#2f6fed", "#19a974", "#f5a623", "#e04848", "#8e5cf5", "#15a0c8"]
    for i, (name, glyph) in enumerate(sorted(GLYPHS.items())):
        write(f"images/me_{name}.svg", tile(glyph, palette[i % len(palette)]))
    for name, glyph in MENU.items():
        write(f"images/menu/{name}.svg", svg(24, f'<path d="{glyph}" stroke="#4a5366" stroke-width="1.8" '
                                                 f'fill="none" stroke-linecap="round" stroke-linejoin="round"/>'))
    for code in FLAG_CODES:
        write(f"images/country/{code}.svg", flag(code))
    write("images/country/default.svg", svg(72, '<rect width="72" height="48" rx="4" fill="#9aa3b5"/>'
                                                '<circle cx="36" cy="24" r="12" fill="none" stroke="white" '
                                                'stroke-width="3"/><path d="M24 24 H48 M36 12 Q28 24 36 36 '
                                                'Q44 24 36 12" stroke="white" stroke-width="2" fill="none"/>',
                                            height=48))
    entries = []
    for root, _, files in os.walk(ART):
        for name in sorted(f for f in files if not f.endswith(".pl")):
            rel = os.path.relpath(os.path.join(root, name), HERE)
            alias = "assets/" + os.path.relpath(os.path.join(root, name), ART)
            entries.append(f'    <file alias="{alias}">{rel}</file>')
    with open(os.path.join(HERE, "kelvra.qrc"), "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n  <qresource prefix="/">\n')
        f.write("\n".join(sorted(entries)) + "\n")
        f.write("  </qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
