// The HTML pages in headless Chromium, for each document NAME given:
// OUTDIR/NAME.html against OUTDIR/NAME.txt (the text output) and
// OUTDIR/NAME.pages (the PDF's page count).
//
//   node pages.mjs OUTDIR NAME...
//
// - no two lines' boxes overlap, and none is lower than its font;
// - each line is as wide as its columns times the pitch (0.6 em), within
//   2 %; a justified line as wide as its measure;
// - the text of each page equals the text output's page, line by line;
// - the title is the file name, and no markup came from the document;
// - printed, the page gives as many sheets as the PDF;
// - each word stands where the PDF has it (OUTDIR/NAME.bbox, from
//   pdftotext -bbox), within 1.5 pt: the same printed page;
// - a screenshot of each page goes to OUTDIR/NAME.screen.png for review.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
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

    const text = fs.readFileSync(path.join(outDir, `${name}.txt`), 'utf8');
    const textPages = text.split('\f').map((p) => p.split('\n'));
    for (const p of textPages) if (p.at(-1) === '') p.pop();  // the last line's own line end
    if (text.endsWith('\f')) textPages.pop();                  // nothing after the last page end
    check(seen.pages.length === textPages.length,
      `${name}: ${seen.pages.length} pages, the text has ${textPages.length}`);

    const lines = seen.pages.flat();
    for (let i = 1; i < lines.length; i++) {
      check(lines[i].top >= lines[i - 1].bottom - 0.01,
        `${name}: line ${i + 1} overlaps the line above (${lines[i].top} < ${lines[i - 1].bottom})`);
    }
    seen.pages.forEach((sheet, p) => {
      const want = textPages[p] || [];
      check(sheet.length === want.length, `${name} page ${p + 1}: ${sheet.length} lines, the text has ${want.length}`);
      sheet.forEach((line, i) => {
        const where = `${name} page ${p + 1} line ${i + 1}`;
        check(line.text === want[i], `${where}: ${JSON.stringify(line.text)} is not ${JSON.stringify(want[i])}`);
        check(line.bottom - line.top >= line.fontPx - 0.01, `${where}: lower than its font`);
        if (!line.oneFont || line.text.length === 0) return;
        const columns = line.measure ?? [...line.text].length;
        const expected = columns * 0.6 * line.fontPx;
        check(Math.abs(line.width - expected) <= 0.02 * expected,
          `${where}: ${line.width.toFixed(1)} px wide, ${columns} columns make ${expected.toFixed(1)}`);
      });
    });

    // The PDF's words, page by page.  A word of the page is matched with
    // the nearest unused PDF word of the same text: pdftotext reads tables
    // column by column, and joins a superscript to the word before it.
    const bbox = fs.readFileSync(path.join(outDir, `${name}.bbox`), 'utf8');
    const pdfWords = bbox.split('<page ').slice(1).map((p) =>
      [...p.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([^<]*)<\/word>/g)].map((m) => ({
        x: Number(m[1]), y: Number(m[2]),
        text: m[3].replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'"),
      })));
    if (seen.pages.length === pdfWords.length) {
      seen.words.forEach((words, p) => {
        const used = new Set();
        let matched = 0, placed = 0;
        for (const w of words) {
          let best = -1, distance = Infinity;
          // The same text, else its first piece: pdftotext splits a word
          // where a script's smaller glyph leaves room in its column.
          for (const fits of [(v) => v.text === w.text, (v) => w.text.startsWith(v.text)]) {
            pdfWords[p].forEach((v, i) => {
              const d = Math.hypot(v.x - w.x, v.y - w.y);
              if (fits(v) && !used.has(i) && d < distance) [best, distance] = [i, d];
            });
            if (best >= 0) break;
          }
          if (best < 0) continue;
          used.add(best);
          matched++;
          if (distance <= 1.5) placed++;
          else console.log(`  ${name} page ${p + 1}: ${JSON.stringify(w.text)} is ${distance.toFixed(1)} pt from the PDF's`);
        }
        check(matched >= 0.9 * words.length, `${name} page ${p + 1}: ${matched} of ${words.length} words found in the PDF`);
        check(placed === matched, `${name} page ${p + 1}: ${matched - placed} words not where the PDF has them`);
      });
    }

    await page.screenshot({ path: path.join(outDir, `${name}.screen.png`), fullPage: true });
    const printed = Buffer.from(await page.pdf({ preferCSSPageSize: true, printBackground: false }));
    const sheets = (printed.toString('latin1').match(/\/Type\s*\/Page(?!s)/g) || []).length;
    const pdfPages = Number(fs.readFileSync(path.join(outDir, `${name}.pages`), 'utf8'));
    check(sheets === pdfPages, `${name}: printed from the browser on ${sheets} sheets, the PDF has ${pdfPages}`);
    await page.close();
  }
} finally {
  await close();
}

for (const f of failures) console.log(`FAIL: ${f}`);
console.log(`${passed} passed, ${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
