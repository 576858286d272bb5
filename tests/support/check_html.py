#!/usr/bin/env python3
"""Parses a report page with python3's HTML parser and checks that it stands
alone: every element closed in order, nothing fetched (no script, link,
image, frame, external URL or CSS import). Prints "ok" and counts, or the
first fault, and exits non-zero on a fault."""
import sys
from html.parser import HTMLParser

VOID = {"meta", "br", "hr", "img", "input", "link", "col", "area", "base", "source", "wbr"}
SVG_EMPTY = {"rect", "line", "polyline", "circle", "path"}
FETCHING = {"script", "link", "img", "iframe", "object", "embed", "audio", "video", "image", "use"}


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.faults, self.counts = [], [], {}
        self.classes, self.in_hint, self.hint_text = [], 0, []

    def handle_starttag(self, tag, attrs):
        self.counts[tag] = self.counts.get(tag, 0) + 1
        if tag in FETCHING:
            self.faults.append(f"<{tag}> would fetch or run something")
        for name, value in attrs:
            v = (value or "").strip().lower()
            if name in ("src", "href", "xlink:href", "srcset", "action") and v:
                self.faults.append(f"{tag} {name}={value}")
            if name.startswith("on"):
                self.faults.append(f"{tag} has a script attribute {name}")
            if name == "class" and "hint" in v.split():
                self.in_hint = len(self.stack) + 1
        if tag not in VOID:
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.stack.pop()

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.stack or self.stack[-1] != tag:
            self.faults.append(f"</{tag}> closes {self.stack[-1] if self.stack else 'nothing'}")
            return
        self.stack.pop()
        if self.in_hint and len(self.stack) < self.in_hint:
            self.in_hint = 0

    def handle_data(self, data):
        if self.stack and self.stack[-1] == "style":
            low = data.lower()
            if "@import" in low or "url(" in low:
                self.faults.append("the style sheet fetches something")
        if self.in_hint:
            self.hint_text.append(data)


def main():
    page = Page()
    page.feed(open(sys.argv[1], encoding="utf-8").read())
    page.close()
    if page.stack:
        page.faults.append("unclosed: " + " ".join(page.stack))
    if page.faults:
        print("fault: " + page.faults[0])
        return 1
    print("ok svg=%d polyline=%d tables=%d" % (page.counts.get("svg", 0),
                                              page.counts.get("polyline", 0),
                                              page.counts.get("table", 0)))
    print("hints: " + " ".join(" ".join(page.hint_text).split()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
