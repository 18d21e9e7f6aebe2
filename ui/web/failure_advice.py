"""Writes the page's index.html with the README's advice for each error text.

    failure_advice.py README.md page/index.html OUT/index.html

The table under "## When an update fails" in the README is the only place
the advice is written: the page gets its rows at build time, as a <template>
of one element per error text, so the two cannot say different things.
"""
import html
import re
import sys

HEADING = "## When an update fails"
SLOT = '<template id="failure-advice"></template>'


def rows(readme):
    section = readme.split(HEADING, 1)[1]
    found = []
    for line in section.splitlines()[1:]:
        if line.startswith("## "):
            break
        if not line.startswith("|") or re.match(r"^\|[-| ]+\|$", line):
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) == 3 and cells[0] != "the error says":
            found.append(cells)
    return found


def inline(text):
    # Code spans become <code>; everything else is plain text.
    parts = text.split("`")
    return "".join(f"<code>{html.escape(p)}</code>" if k % 2 else html.escape(p) for k, p in enumerate(parts))


def main(readme_path, page_path, out_path):
    with open(readme_path, encoding="utf-8") as f:
        table = rows(f.read())
    if not table:
        sys.exit(f"failure_advice.py: no table under '{HEADING}' in {readme_path}")
    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    if SLOT not in page:
        sys.exit(f"failure_advice.py: {page_path} has no {SLOT}")
    items = "".join(f'\n  <p data-error="{html.escape(said)}">{inline(todo)}</p>' for said, _, todo in table)
    page = page.replace(SLOT, SLOT.replace("></", ">" + items + "\n  </"))
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main(*sys.argv[1:4])
