// The viewer page: takes a dropped or chosen file, has the worker convert
// it, and shows the HTML renderer's pages, a few at a time for a long
// document.  Nothing leaves the browser.
'use strict';

const $ = (id) => document.getElementById(id);
// A document of up to kAllPages pages is shown whole, so that printing from
// the browser's menu gives every page; a longer one kPagesAtOnce at a time.
const kAllPages = 200;
const kPagesAtOnce = 20;
const kDocumentEnd = '</div>\n</body>';  // the renderer's last lines follow the last page

const worker = new Worker('worker.js');
let file = null;
let shown = null;    // { html, pageStarts, end, next, urls }
let requestId = 0;
let chosenPage = '';  // the code page the chooser named for this document, '' for its own

function Status(text) { $('status').textContent = text; }

function Message(text, action) {
  const m = $('message');
  m.replaceChildren(text);
  if (action) {
    m.append(' ');
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = action.label;
    b.addEventListener('click', action.run);
    m.append(b);
  }
  m.hidden = false;
}

function Clear() {
  if (shown) for (const url of shown.urls) URL.revokeObjectURL(url);
  shown = null;
  $('pages').replaceChildren();
  $('message').hidden = true;
  $('more').hidden = true;
  $('info-panel').hidden = true;
  for (const id of ['download-html', 'download-text']) {
    $(id).removeAttribute('href');
    $(id).setAttribute('aria-disabled', 'true');
  }
  $('print').disabled = true;
}

// A document opened afresh is read in the code page it declares; the
// chooser, once changed, names the page for it.
function Open(chosen, force = false, codePage = '') {
  if (!chosen) return;
  file = chosen;
  chosenPage = codePage;
  Clear();
  Status(`Reading ${file.name}…`);
  $('progress').value = 0;
  $('progress').hidden = file.size < (1 << 20);  // a small file is done before a bar would show
  document.body.dataset.state = 'converting';
  worker.postMessage({ type: 'open', id: ++requestId, file, codePage, force });
}

function Size(bytes) {
  return bytes < 1024 ? `${bytes} bytes` : bytes < 1 << 20 ? `${(bytes / 1024).toFixed(1)} KiB`
    : `${(bytes / (1 << 20)).toFixed(1)} MiB`;
}

function ShowInfo(info) {
  const list = $('info');
  list.replaceChildren();
  for (const [key, value] of Object.entries(info)) {
    const dt = document.createElement('dt');
    dt.textContent = key;
    const dd = document.createElement('dd');
    dd.dataset.field = key;
    dd.textContent = value !== null && typeof value === 'object' ? JSON.stringify(value) : String(value);
    list.append(dt, dd);
  }
  $('info-panel').hidden = false;
}

// The renderer's style sheet, from the head of its page, in place of the
// previous document's.
async function TakeStyle(html, headEnd) {
  const head = await html.slice(0, headEnd).text();
  const style = /<style>([\s\S]*?)<\/style>/.exec(head);
  let element = $('document-style');
  if (!element) {
    element = document.createElement('style');
    element.id = 'document-style';
    document.head.append(element);
  }
  element.textContent = style ? style[1] : '';
}

async function ShowMore(all = false) {
  if (!shown) return;
  const { html, pageStarts, end } = shown;
  const from = shown.next;
  const to = all || pageStarts.length <= kAllPages ? pageStarts.length : Math.min(pageStarts.length, from + kPagesAtOnce);
  if (from >= to) return;
  shown.next = to;
  const piece = await html.slice(pageStarts[from], to < pageStarts.length ? pageStarts[to] : end).text();
  $('pages').insertAdjacentHTML('beforeend', piece);
  $('more').hidden = to >= pageStarts.length;
  if (!$('more').hidden) $('more-button').textContent = `Show more pages (${to} of ${pageStarts.length} shown)`;
  Fit();
}

async function Show(done) {
  const { html, pageStarts, text, info } = done;
  const tail = await html.slice(Math.max(0, html.size - 64)).text();
  const end = html.size - (tail.length - tail.lastIndexOf(kDocumentEnd));
  await TakeStyle(html, pageStarts.length ? pageStarts[0] : end);
  shown = { html, pageStarts, end, next: 0, urls: [] };
  await ShowMore();
  const base = file.name.replace(/\.[^.]*$/, '') || file.name;
  for (const [id, blob, extension] of [['download-html', html, '.html'], ['download-text', text, '.txt']]) {
    const url = URL.createObjectURL(blob);
    shown.urls.push(url);
    $(id).href = url;
    $(id).download = base + extension;
    $(id).removeAttribute('aria-disabled');
  }
  $('print').disabled = false;
  if (info) ShowInfo(info);
  const pages = pageStarts.length;
  Status(`${file.name}: ${pages} page${pages === 1 ? '' : 's'}, ${Size(file.size)}`);
  $('progress').hidden = true;
  document.body.dataset.state = 'shown';
}

function Refused(identity, size) {
  $('progress').hidden = true;
  document.body.dataset.state = 'refused';
  Status('');
  if (identity.verdict === 'empty' || size === 0) {
    Message(`${file.name} is empty: there is nothing to show.`);
    return;
  }
  const what = identity.verdict === 'ebcdic-text'
    ? 'is EBCDIC text, but does not look like Final-Form Text'
    : 'does not look like Final-Form Text';
  Message(`${file.name} ${what} (confidence ${identity.confidence.toFixed(2)}), so its pages would be garbage.`,
    { label: 'Show it anyway', run: () => Open(file, true, chosenPage) });
}

worker.onmessage = ({ data }) => {
  if (data.type === 'codePages') {
    const select = $('codepage');
    for (const page of data.pages) {
      const option = document.createElement('option');
      option.value = page.name;
      const short = page.aliases.find((a) => /^IBM\d+$/.test(a)) || page.aliases[0] || page.name;
      option.textContent = short;
      option.title = [page.name, ...page.aliases].join(', ');
      select.append(option);
    }
    select.value = data.pages.find((p) => p.aliases.includes('IBM037'))?.name ?? data.pages[0]?.name;
    select.disabled = false;
    document.body.dataset.ready = 'true';
    return;
  }
  if (data.id !== requestId) return;  // an earlier document's
  if (data.type === 'progress') {
    $('progress').value = data.value;
  } else if (data.type === 'refused') {
    Refused(data.identity, data.size);
  } else if (data.type === 'failed') {
    $('progress').hidden = true;
    document.body.dataset.state = 'failed';
    Status('');
    Message(`${file ? file.name : 'The document'} cannot be read: ${data.reason}`);
  } else if (data.type === 'done') {
    window.lastConversion = { memoryBytes: data.memoryBytes };
    ShowCodePage(data.codePage);
    Show(data);
  }
};
worker.onerror = (e) => Message(`The converter failed to start: ${e.message}`);

// The chooser shows the page the document was read in ("IBM-273"), which
// ICU names by its canonical name with the short one among the aliases.
function ShowCodePage(name) {
  const key = (n) => n.toLowerCase().replace(/[^a-z0-9]/g, '');
  const wanted = key(name || '');
  for (const option of $('codepage').options) {
    if (option.title.split(', ').some((n) => key(n) === wanted)) {
      $('codepage').value = option.value;
      return;
    }
  }
}

// Pages are drawn at their paper's size; in a narrow window they are
// scaled to its width, down to half size, and scroll sideways below that.
function Fit() {
  const pages = $('pages');
  const first = pages.querySelector('.page');
  pages.style.zoom = '';
  if (!first || !$('fit').checked) return;
  const room = $('viewer').clientWidth - 16;
  const width = first.offsetWidth;
  if (width > room) pages.style.zoom = String(Math.max(0.5, room / width));
}

document.addEventListener('DOMContentLoaded', () => {
  worker.postMessage({ type: 'codePages' });
  $('pick').addEventListener('change', () => Open($('pick').files[0]));
  const drop = $('drop');
  drop.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); $('pick').click(); }
  });
  drop.addEventListener('click', () => $('pick').click());
  // The whole window takes a drop, so a document cannot be opened as a page
  // by missing the zone.
  window.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  window.addEventListener('dragleave', () => drop.classList.remove('over'));
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    Open(e.dataTransfer.files[0]);
  });
  $('codepage').addEventListener('change', () => { if (file) Open(file, false, $('codepage').value); });
  $('more-button').addEventListener('click', () => ShowMore());
  $('print').addEventListener('click', async () => { await ShowMore(true); window.print(); });
  $('fit').addEventListener('change', Fit);
  window.addEventListener('resize', Fit);
  // Printing a long document from the browser's menu gives the pages shown;
  // the Print button shows every page first.
  new IntersectionObserver((seen) => {
    if (seen.some((e) => e.isIntersecting) && shown) ShowMore();
  }).observe($('more'));
});
