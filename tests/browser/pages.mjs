// The HTML pages in headless Chromium, for each document NAME given:
// OUTDIR/NAME.html against OUTDIR/NAME.txt (the text output) and the PDF's
// words, OUTDIR/NAME.bbox (from pdftotext -bbox).
//
//   node pages.mjs OUTDIR NAME...
//
// - no two lines' boxes overlap, and none is lower than its font;
// - each line is as wide as its columns times the pitch (0.6 em), within
//   2 %; a justified line as wide as its measure;
// - the lines of the sheets are the text output's lines in order, a line
//   too wide for the sheet folded onto the lines after it;
// - the title is the file name, and no markup came from the document;
// - the page has as many sheets as the PDF, and each word of each sheet
//   stands where the PDF has it, within 1 pt: the same lines on the same
//   sheets, folded at the same column;
// - printed from the browser (OUTDIR/NAME.printed.pdf), the sheets are the
//   PDF's too: each word within 1 pt of the PDF's, so the browser neither
//   shrinks the type nor breaks the sheets elsewhere;
// - a screenshot of each page goes to OUTDIR/NAME.screen.png for review.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { BboxPages, CompareLines, CompareWords, TextLines } from './sheets.mjs';
import { launch } from './site.mjs';

const [outDir, ...names] = process.argv.slice(2);
const failures = [];
let passed = 0;
const check = (ok, what) => (ok ? passed++ : failures.push(what));

const { browser, close } = await launch({ width: 1000, height: 1200 });

try {
  for (const name of names) {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(path.join(outDir, `${name}.html`)).href, { waitUntil: 'load' });
    await page.evaluate(() => document.fonts.ready);

    const seen = await page.evaluate(() => {
      const pages = [...document.querySelectorAll('.page')].map((sheet) =>
        [...sheet.querySelectorAll('.l')].map((line) => {
          const box = line.getBoundingClientRect();
          const range = document.createRange();
          range.selectNodeContents(line);
          const style = getComputedStyle(line);
          const sizes = new Set([line, ...line.querySelectorAll('span')].map(
            (e) => getComputedStyle(e).fontSize));
          return {
            text: line.textContent,
            top: box.top, bottom: box.bottom,
            width: range.getBoundingClientRect().width,
            fontPx: parseFloat(style.fontSize),
            oneFont: sizes.size === 1,
            measure: line.dataset.measure ? Number(line.dataset.measure) : null,
          };
        }));
      // Every word's box, in points from the sheet's top left corner.
      const words = [...document.querySelectorAll('.page')].map((sheet) => {
        const origin = sheet.getBoundingClientRect();
        const found = [];
        // Words of a line may cross the spans of its attributes.
        for (const line of sheet.querySelectorAll('.l')) {
          const nodes = [];
          let text = '';
          const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            nodes.push({ node, from: text.length });
            text += node.data;
          }
          const at = (offset) => {
            let k = nodes.length - 1;
            while (nodes[k].from > offset) k--;
            return [nodes[k].node, offset - nodes[k].from];
          };
          for (const m of text.matchAll(/[^ \u00a0]+/g)) {
            const range = document.createRange();
            range.setStart(...at(m.index));
            range.setEnd(...at(m.index + m[0].length - 1));
            range.setEnd(range.endContainer, range.endOffset + 1);
            const r = range.getBoundingClientRect();
            found.push({ text: m[0], x: (r.left - origin.left) * 0.75, y: (r.top - origin.top) * 0.75 });
          }
        }
        return found;
      });
      return { title: document.title, pages, words, markup: document.querySelectorAll('body :not(div, span, br)').length };
    });

    check(seen.title === `${name}.fft`, `${name}: title is ${JSON.stringify(seen.title)}`);
    check(seen.markup === 0, `${name}: ${seen.markup} elements the page does not make`);

    const lines = seen.pages.flat();
    for (let i = 1; i < lines.length; i++) {
      check(lines[i].top >= lines[i - 1].bottom - 0.01,
        `${name}: line ${i + 1} overlaps the line above (${lines[i].top} < ${lines[i - 1].bottom})`);
    }
    const text = fs.readFileSync(path.join(outDir, `${name}.txt`), 'utf8');
    CompareLines(check, name, lines.map((l) => l.text), TextLines(text));
    seen.pages.forEach((sheet, p) => {
      sheet.forEach((line, i) => {
        const where = `${name} sheet ${p + 1} line ${i + 1}`;
        check(line.bottom - line.top >= line.fontPx - 0.01, `${where}: lower than its font`);
        if (!line.oneFont || line.text.length === 0) return;
        const columns = line.measure ?? [...line.text].length;
        const expected = columns * 0.6 * line.fontPx;
        check(Math.abs(line.width - expected) <= 0.02 * expected,
          `${where}: ${line.width.toFixed(1)} px wide, ${columns} columns make ${expected.toFixed(1)}`);
      });
    });

    // The PDF's words, sheet by sheet, against the page's and the printed page's.
    const pdfWords = BboxPages(fs.readFileSync(path.join(outDir, `${name}.bbox`), 'utf8'));
    check(seen.pages.length === pdfWords.length,
      `${name}: ${seen.pages.length} sheets, the PDF has ${pdfWords.length}`);
    if (seen.pages.length === pdfWords.length)
      seen.words.forEach((words, p) => CompareWords(check, `${name} sheet ${p + 1}`, words, pdfWords[p]));

    await page.screenshot({ path: path.join(outDir, `${name}.screen.png`), fullPage: true });
    const printedFile = path.join(outDir, `${name}.printed.pdf`);
    fs.writeFileSync(printedFile, await page.pdf({ preferCSSPageSize: true, printBackground: false }));
    const printed = BboxPages(printedFile, { file: true });
    check(printed.length === pdfWords.length,
      `${name}: printed from the browser on ${printed.length} sheets, the PDF has ${pdfWords.length}`);
    if (printed.length === pdfWords.length)
      printed.forEach((words, p) => CompareWords(check, `${name} printed sheet ${p + 1}`, words, pdfWords[p]));
    await page.close();
  }
} finally {
  await close();
}

for (const f of failures) console.log(`FAIL: ${f}`);
console.log(`${passed} passed, ${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
