// What the page tests and the viewer's tests share to hold the HTML's
// sheets against the PDF's and the text output's: the PDF's words from
// pdftotext -bbox, a word-by-word comparison, the text's lines.
import { execFileSync } from 'node:child_process';

// The words of each page of a PDF, in points from the page's top left
// corner, as pdftotext -bbox finds them; `bbox` its output, or a PDF's path.
export function BboxPages(bbox, { file = false } = {}) {
  const text = file ? execFileSync('pdftotext', ['-bbox', bbox, '-'], { encoding: 'utf8' }) : bbox;
  return text.split('<page ').slice(1).map((p) =>
    [...p.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([^<]*)<\/word>/g)].map((m) => ({
      x: Number(m[1]), y: Number(m[2]),
      text: m[3].replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'"),
    })));
}

// Each of `words` against the PDF's words of the same sheet: matched with
// the nearest unused PDF word of the same text (pdftotext reads tables
// column by column, and joins a superscript to the word before it), which
// must stand within 1 pt.  Nine in ten words must be found.
export function CompareWords(check, where, words, pdfWords) {
  const used = new Set();
  let matched = 0, placed = 0;
  for (const w of words) {
    let best = -1, distance = Infinity;
    // The same text, else its first piece: pdftotext splits a word where a
    // script's smaller glyph leaves room in its column.
    for (const fits of [(v) => v.text === w.text, (v) => w.text.startsWith(v.text)]) {
      pdfWords.forEach((v, i) => {
        const d = Math.hypot(v.x - w.x, v.y - w.y);
        if (fits(v) && !used.has(i) && d < distance) [best, distance] = [i, d];
      });
      if (best >= 0) break;
    }
    if (best < 0) continue;
    used.add(best);
    matched++;
    if (distance <= 1) placed++;
    else if (matched - placed <= 5) console.log(`  ${where}: ${JSON.stringify(w.text)} is ${distance.toFixed(2)} pt from the PDF's`);
  }
  check(words.length > 0 || pdfWords.length === 0, `${where}: no words, the PDF has ${pdfWords.length}`);
  check(matched >= 0.9 * words.length, `${where}: ${matched} of ${words.length} words found in the PDF`);
  check(placed === matched, `${where}: ${matched - placed} words not where the PDF has them`);
}

// The text output's lines, its pages one after the other.
export function TextLines(text) {
  const pages = text.split('\f').map((p) => p.split('\n'));
  for (const p of pages) if (p.at(-1) === '') p.pop();  // the last line's own line end
  if (text.endsWith('\f')) pages.pop();                  // nothing after the last page end
  return pages.flat();
}

// The sheets' lines (strings, sheet after sheet) against the text's: a line
// too wide for the sheet is folded onto the lines after it.  Reports at most
// five lines that differ.
export function CompareLines(check, where, shown, want) {
  let at = 0, wrong = 0;
  want.forEach((line, i) => {
    let seen = shown[at++];
    while (seen !== undefined && seen !== line && at < shown.length && line.startsWith(seen + shown[at])) seen += shown[at++];
    if (seen !== line && wrong++ < 5) check(false, `${where} line ${i + 1}: ${JSON.stringify(seen)} is not ${JSON.stringify(line)}`);
  });
  check(wrong === 0, `${where}: ${wrong} lines differ from the text`);
  check(at === shown.length, `${where}: ${shown.length - at} lines more than the text has`);
}
