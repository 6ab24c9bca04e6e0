// The viewer page (web/) in headless Chromium, served from SITE on
// 127.0.0.1.  OUTDIR holds the documents and what the command made of them
// (web_test.sh): NAME.fft, NAME.txt (--to text), NAME.html, NAME.info.json,
// NAME.pdf (--to pdf), and for the code page test
// NAME.273.txt (--codepage IBM-273).
//
//   node viewer.mjs SITE OUTDIR CODEPAGE_DOC BIG_DOC NAME...
//
// - every document dropped shows the text output line by line, on as many
//   sheets as the PDF, the status line counting them; its downloads are
//   the command's text and HTML byte for byte; its info panel holds dcafft
//   info's fields; printed, it gives the PDF's sheets, each word within
//   1 pt of the PDF's;
// - a PNG and an empty file show a message and no pages; the PNG can be
//   shown all the same, the empty file cannot;
// - the code page chooser changes the characters as --codepage does;
// - the keyboard reaches the file chooser; a narrow window scales the pages;
// - a large document converts while the page answers key presses, with the
//   progress bar moving;
// - nothing is asked of the network but the site's own files, no request
//   fails and nothing is logged as an error, on load or after; the page's
//   icon is its own file, which its content security policy lets it show;
// - Lighthouse scores accessibility and best practices 1 on the page just
//   opened and with each sample shown (its reports stay in OUTDIR).
import fs from 'node:fs';
import path from 'node:path';
import { navigation, snapshot } from 'lighthouse';
import { BboxPages, CompareLines, CompareWords, TextLines } from './sheets.mjs';
import { dropFile, launch, openViewer, pickFile, serve, settled } from './site.mjs';

const [site, outDir, codePageDoc, bigDoc, ...names] = process.argv.slice(2);
const failures = [];
let passed = 0;
const check = (ok, what) => (ok ? passed++ : failures.push(what));

const shownPages = (page) => page.evaluate(() => ({
  sheets: [...document.querySelectorAll('#pages .page')].map((sheet) =>
    [...sheet.querySelectorAll('.l')].map((line) => line.textContent)),
  status: document.getElementById('status').textContent,
}));

// The sheets shown, against the PDF's count of sheets and the text output's
// lines, and the count the status line gives.
function ComparePages(where, seen, text, pdfPages) {
  check(seen.sheets.length === pdfPages, `${where}: ${seen.sheets.length} pages shown, the PDF has ${pdfPages}`);
  check(seen.status.includes(`: ${pdfPages} page${pdfPages === 1 ? '' : 's'}, `),
    `${where}: the status says ${JSON.stringify(seen.status)}, the PDF has ${pdfPages} pages`);
  CompareLines(check, where, seen.sheets.flat(), TextLines(text));
}

// Lighthouse's categories for the viewer, run offline against the local
// server in the browser the tests drive: no throttling, a desktop window.
const kLighthouse = {
  extends: 'lighthouse:default',
  settings: {
    onlyCategories: ['accessibility', 'best-practices'],
    formFactor: 'desktop', screenEmulation: { disabled: true }, throttlingMethod: 'provided',
  },
};

// Every category at 1, else the audits that held it back.
const scored = (audit) => audit && audit.score !== null && ['binary', 'numeric'].includes(audit.scoreDisplayMode);
function CheckLighthouse(where, result, file) {
  fs.writeFileSync(file, JSON.stringify(result.lhr, null, 1));
  check(result.lhr.runWarnings.length === 0, `${where}: Lighthouse warns ${result.lhr.runWarnings.join('; ')}`);
  const categories = Object.keys(result.lhr.categories).sort().join(' ');
  check(categories === 'accessibility best-practices', `${where}: Lighthouse scored ${categories}`);
  for (const category of Object.values(result.lhr.categories)) {
    const short = category.auditRefs.map((ref) => result.lhr.audits[ref.id])
      .filter((a) => scored(a) && a.score < 1).map((a) => `${a.id} (${a.title})`);
    check(category.score === 1, `${where}: Lighthouse ${category.id} ${category.score}: ${short.join(', ')}`);
  }
}

const { server, requests, url } = await serve(site);
const chromium = await launch();
const { browser } = chromium;
try {
  const troubles = [];
  const page = await openViewer(browser, url, troubles);
  await page.waitForNetworkIdle({ idleTime: 500 });
  check(troubles.length === 0, `on load: ${troubles.join('; ')}`);
  // The icon is the site's own, and the policy lets the page show it.
  const icon = await page.evaluate(() => new Promise((resolve) => {
    const link = document.querySelector('link[rel="icon"]');
    if (!link) return resolve('no icon link');
    const img = new Image();
    img.onload = () => resolve(img.naturalWidth > 0 ? link.href : 'an empty icon');
    img.onerror = () => resolve(`${link.href} cannot be shown`);
    img.src = link.href;
  }));
  check(icon === `${url}icon.svg`, `the page's icon: ${icon}`);
  const outside = [];
  page.on('request', (r) => { if (!r.url().startsWith(url) && !/^(blob|data):/.test(r.url())) outside.push(r.url()); });

  for (const name of names) {
    const doc = path.join(outDir, `${name}.fft`);
    await dropFile(page, `${name}.fft`, fs.readFileSync(doc));
    const state = await settled(page);
    check(state === 'shown', `${name}: ${state}, not shown`);
    if (state !== 'shown') continue;
    const text = fs.readFileSync(path.join(outDir, `${name}.txt`), 'utf8');
    const pdfWords = BboxPages(path.join(outDir, `${name}.pdf`), { file: true });
    ComparePages(name, await shownPages(page), text, pdfWords.length);

    const downloads = await page.evaluate(async () => {
      const get = async (id) => {
        const a = document.getElementById(id);
        return { name: a.download, body: await (await fetch(a.href)).text() };
      };
      return { text: await get('download-text'), html: await get('download-html') };
    });
    check(downloads.text.name === `${name}.txt` && downloads.html.name === `${name}.html`,
      `${name}: downloads named ${downloads.text.name} and ${downloads.html.name}`);
    check(downloads.text.body === text, `${name}: the text download is not dcafft --to text`);
    check(downloads.html.body === fs.readFileSync(path.join(outDir, `${name}.html`), 'utf8'),
      `${name}: the HTML download is not dcafft --to html`);

    const info = JSON.parse(fs.readFileSync(path.join(outDir, `${name}.info.json`), 'utf8'));
    const panel = await page.evaluate(() => Object.fromEntries(
      [...document.querySelectorAll('#info dd')].map((dd) => [dd.dataset.field, dd.textContent])));
    for (const [field, value] of Object.entries(info)) {
      if (field === 'path') continue;  // the command's is the whole path
      if (field === 'moduleBuild') {     // another build of the same sources
        check(/^[A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d$/.test(panel[field]), `${name}: module build ${panel[field]}`);
        continue;
      }
      if (field === 'sha256') {  // the page is built without a digest
        check(panel[field] === 'null', `${name}: sha256 ${panel[field]}`);
        continue;
      }
      if (field === 'mtime') {  // the dropped file's date, to the millisecond; this one is made in the page
        check(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}000000Z$/.test(panel[field]), `${name}: mtime ${panel[field]}`);
        continue;
      }
      const want = value !== null && typeof value === 'object' ? JSON.stringify(value) : String(value);
      check(panel[field] === want, `${name}: info ${field} is ${panel[field]}, dcafft info says ${want}`);
    }
    check(panel.path === `${name}.fft`, `${name}: info path is ${panel.path}`);

    // Printed from the viewer, the sheets are the PDF's, word for word.
    const printedFile = path.join(outDir, `${name}.printed.pdf`);
    fs.writeFileSync(printedFile, await page.pdf({ preferCSSPageSize: true, printBackground: false }));
    const printed = BboxPages(printedFile, { file: true });
    check(printed.length === pdfWords.length, `${name}: printed on ${printed.length} sheets, the PDF has ${pdfWords.length}`);
    if (printed.length === pdfWords.length)
      printed.forEach((words, p) => CompareWords(check, `${name} printed sheet ${p + 1}`, words, pdfWords[p]));
    if (name === 'report') await page.screenshot({ path: path.join(outDir, 'viewer-report.png') });
  }

  // Not Final-Form Text: a picture, an empty file.
  for (const [what, file, words] of [
    ['a PNG', path.join(outDir, 'picture.png'), /does not look like Final-Form Text/],
    ['an empty file', path.join(outDir, 'empty.fft'), /is empty/]]) {
    await pickFile(page, file);
    const state = await settled(page);
    const seen = await page.evaluate(() => ({
      message: document.getElementById('message').hidden ? '' : document.getElementById('message').textContent,
      pages: document.querySelectorAll('#pages .page').length,
    }));
    check(state === 'refused' && words.test(seen.message) && seen.pages === 0,
      `${what}: ${state}, message ${JSON.stringify(seen.message)}, ${seen.pages} pages`);
    const anyway = await page.$('#message button');
    if (what === 'a PNG') {
      check(anyway !== null, `${what}: no way to show it anyway`);
      if (anyway) {
        await anyway.click();
        check(await settled(page) === 'shown', `${what}: not shown when asked to`);
      }
    } else {
      check(anyway === null, `${what}: offered to be shown anyway`);
    }
  }

  // The code page chooser, against --codepage.
  {
    const name = path.basename(codePageDoc, '.fft');
    const want037 = fs.readFileSync(path.join(outDir, `${name}.txt`), 'utf8');
    const want273 = fs.readFileSync(path.join(outDir, `${name}.273.txt`), 'utf8');
    check(want037 !== want273, `${name}: IBM-273 gives the same text as IBM-037, so it tests nothing`);
    await dropFile(page, `${name}.fft`, fs.readFileSync(codePageDoc));
    await settled(page);
    const value = await page.evaluate(() =>
      [...document.querySelectorAll('#codepage option')].find((o) => o.title.split(', ').includes('IBM273')).value);
    await page.evaluate(() => { document.body.dataset.state = 'choosing'; });
    await page.select('#codepage', value);
    check(await settled(page) === 'shown', `${name}: not shown in IBM-273`);
    ComparePages(`${name} in IBM-273`, await shownPages(page), want273,
      BboxPages(path.join(outDir, `${name}.pdf`), { file: true }).length);
    await page.select('#codepage', await page.evaluate(() =>
      [...document.querySelectorAll('#codepage option')].find((o) => o.title.split(', ').includes('IBM037')).value));
    await settled(page);
  }

  // A document declaring its code page opens in it, the chooser showing it.
  {
    const want273 = fs.readFileSync(path.join(outDir, 'national.273.txt'), 'utf8');
    await dropFile(page, 'declared-273.fft', fs.readFileSync(path.join(outDir, 'declared-273.bin')));
    check(await settled(page) === 'shown', 'declared-273: not shown');
    const chosen = await page.evaluate(() => {
      const select = document.querySelector('#codepage');
      return select.options[select.selectedIndex].title.split(', ');
    });
    check(chosen.includes('IBM273'), `declared-273: the chooser shows ${chosen[0]}, not IBM-273`);
    ComparePages('declared-273', await shownPages(page), want273,
      BboxPages(path.join(outDir, 'national.pdf'), { file: true }).length);
  }

  // The keyboard: Tab reaches the drop zone, Enter opens the file chooser.
  {
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    let reached = false;
    for (let i = 0; i < 12 && !reached; i++) {
      await page.keyboard.press('Tab');
      reached = await page.evaluate(() => document.activeElement.id === 'drop');
    }
    check(reached, 'the keyboard does not reach the drop zone');
    if (reached) {
      // The interception of the chooser is switched on over the protocol: give
      // it a moment before the key that opens it.
      const waiting = page.waitForFileChooser({ timeout: 20000 });
      await new Promise((r) => setTimeout(r, 300));
      await page.keyboard.press('Enter');
      const chooser = await waiting;
      await page.evaluate(() => { document.body.dataset.state = 'picking'; });
      await chooser.accept([path.join(outDir, `${names[0]}.fft`)]);
      check(await settled(page) === 'shown', 'a document chosen from the keyboard is not shown');
    }
  }

  // A narrow window: nothing wider than it but the pages, which are scaled.
  {
    await page.setViewport({ width: 360, height: 800 });
    await page.evaluate(() => window.dispatchEvent(new Event('resize')));
    const seen = await page.evaluate(() => ({
      bar: document.getElementById('bar').scrollWidth,
      body: document.documentElement.scrollWidth,
      width: window.innerWidth,
      zoom: Number(document.getElementById('pages').style.zoom || 1),
    }));
    check(seen.bar <= seen.width && seen.body <= seen.width,
      `at 360 px the controls are ${seen.bar} px and the page ${seen.body} px wide`);
    check(seen.zoom < 1, `at 360 px the pages are not scaled (zoom ${seen.zoom})`);
    await page.screenshot({ path: path.join(outDir, 'viewer-narrow.png') });
    await page.setViewport({ width: 1100, height: 1000 });
  }

  // A large document: while the worker converts it, key presses are
  // answered and the progress bar moves.
  {
    await page.focus('#fit');
    await pickFile(page, bigDoc);
    const answered = [];
    for (let i = 0; i < 400; i++) {
      const before = await page.evaluate(() => document.getElementById('fit').checked);
      await page.keyboard.press('Space');
      const seen = await page.evaluate(() => ({
        toggled: document.getElementById('fit').checked,
        state: document.body.dataset.state,
        progress: document.getElementById('progress').value,
      }));
      if (seen.state !== 'converting') break;
      if (seen.toggled !== before) answered.push(seen.progress);
      if (answered.length >= 10 && new Set(answered).size >= 3) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    const moving = new Set(answered).size;
    check(answered.length >= 3 && moving >= 2,
      `large document: ${answered.length} key presses answered during the conversion, at ${moving} progress values`);
    const state = await settled(page, 300000);
    check(state === 'shown', `large document: ${state}`);
    const seen = await page.evaluate(() => ({
      pages: document.querySelectorAll('#pages .page').length,
      more: !document.getElementById('more').hidden,
    }));
    check(seen.pages > 0 && seen.more, `large document: ${seen.pages} pages shown, more: ${seen.more}`);
    console.log(`  large document: ${answered.length} key presses answered while converting`);
  }

  check(outside.length === 0, `requests beyond the site: ${outside.join(', ')}`);
  check(troubles.length === 0, `failed requests or errors logged: ${troubles.join('; ')}`);
  const asked = new Set(requests);
  check([...asked].every((r) => /^GET \/(index\.html|viewer\.(js|css)|worker\.js|dcafft\.(js|wasm)|icon\.svg)?$/.test(r)),
    `the server was asked for ${[...asked].join(', ')}`);

  // Lighthouse in a browser of its own, which has seen nothing of the site
  // (a failed icon is remembered past a cleared cache): the page as
  // opened, then with each sample shown.
  const fresh = await launch();
  try {
    const audited = await fresh.browser.newPage();
    const beyond = [];
    audited.on('request', (r) => { if (!r.url().startsWith(url) && !/^(blob|data):/.test(r.url())) beyond.push(r.url()); });
    CheckLighthouse('the page as opened', await navigation(audited, url, { config: kLighthouse }),
      path.join(outDir, 'lighthouse-opened.json'));
    await audited.waitForFunction(() => document.body.dataset.ready === 'true');
    for (const name of ['memo', 'letter', 'report'].filter((n) => names.includes(n))) {
      await dropFile(audited, `${name}.fft`, fs.readFileSync(path.join(outDir, `${name}.fft`)));
      const state = await settled(audited);
      check(state === 'shown', `Lighthouse, ${name}: ${state}, not shown`);
      CheckLighthouse(`${name} shown`, await snapshot(audited, { config: kLighthouse }),
        path.join(outDir, `lighthouse-${name}.json`));
    }
    check(beyond.length === 0, `Lighthouse's page asked beyond the site: ${beyond.join(', ')}`);
  } finally {
    await fresh.close();
  }
} finally {
  await chromium.close();
  server.close();
}

for (const f of failures) console.log(`FAIL: ${f}`);
console.log(`${passed} passed, ${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
