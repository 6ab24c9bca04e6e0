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
// - a screenshot of each page goes to OUTDIR/NAME.screen.png for review.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const [outDir, ...names] = process.argv.slice(2);
const failures = [];
let passed = 0;
const check = (ok, what) => (ok ? passed++ : failures.push(what));

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dcafft-chromium-'));
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  ignoreDefaultArgs: true,
  args: [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, '--hide-scrollbars', '--force-device-scale-factor=1',
    ...(process.getuid() === 0 ? ['--no-sandbox'] : []),
    'about:blank',
  ],
  defaultViewport: { width: 1000, height: 1200 },
});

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
      return { title: document.title, pages, markup: document.querySelectorAll('body :not(div, span, br)').length };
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

    await page.screenshot({ path: path.join(outDir, `${name}.screen.png`), fullPage: true });
    const printed = Buffer.from(await page.pdf({ preferCSSPageSize: true, printBackground: false }));
    const sheets = (printed.toString('latin1').match(/\/Type\s*\/Page(?!s)/g) || []).length;
    const pdfPages = Number(fs.readFileSync(path.join(outDir, `${name}.pages`), 'utf8'));
    check(sheets === pdfPages, `${name}: printed from the browser on ${sheets} sheets, the PDF has ${pdfPages}`);
    await page.close();
  }
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

for (const f of failures) console.log(`FAIL: ${f}`);
console.log(`${passed} passed, ${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
