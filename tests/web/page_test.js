// The browser page against the native program, in Debian's headless chromium:
//   virtual time  index.html?virtual gives the frame log of `vorex --capture none --frame-log`,
//                 byte for byte, and the same report rows
//   real time     the picture at the report, in each scene and after the closing fade is what
//                 the native program shows at that show time (the nearest of the native frames
//                 around it, time offsets allowed), drawn over the whole 4:3 box (on the 2D
//                 canvas: headless Chromium has no GPU); the closing lines end the run
//   WebGL         asked for (?screen=webgl), the picture scaled over the whole box by the GPU
//   monitor look  with WebGL (on the processor here) the scan lines of the monitor's look where
//                 asked for (?crt=1, the button, F10, the choice kept), on the start screen and in
//                 the water scene; none in the sharp picture; the button disabled with a reason
//                 without WebGL
//   Escape        the panic line, exit status 1; the page then plays again without reloading
//   start screen  before any click: the build's start screen (the title frame, the credits the
//                 picture generator draws, the show's length) drawn in the box, a real button with
//                 a name that starts the show; the link preview's tags and its 1200x630 picture
//   loading       under a throttled connection the bar's bytes grow to the whole; the wasm is
//                 compiled as it streams in, and from its bytes where the server names another type
//   offline       a second visit with the server stopped plays from the service worker's cache
//   no console errors on any of it
// Pictures and figures go to BUILD/web-test/ (shots/, figures.txt) to be looked at.
// Usage: node page_test.js BUILD
//        VOREX_PAGE_SCREEN=webgl runs the real-time show with WebGL (on the processor here) instead
//        of the page's own choice, the 2D canvas, to compare their figures.
'use strict';
const fs = require('fs');
const path = require('path');
const http = require('http');
const os = require('os');
const { spawnSync } = require('child_process');
const puppeteer = require('puppeteer-core');
const { PNG } = require('pngjs');

const build = path.resolve(process.argv[2] || 'build');
const webDir = path.join(build, 'web');
const work = path.join(build, 'web-test');
const shots = path.join(work, 'shots');
const nativeDir = path.join(work, 'native');
fs.mkdirSync(shots, { recursive: true });
fs.rmSync(nativeDir, { recursive: true, force: true });
fs.mkdirSync(nativeDir, { recursive: true });

// Real time draws other frames than virtual time (the lens moves and the water ripples by the
// frames drawn, the title's jitter and the drops by the numbers drawn), and its show time runs a
// little behind the music as heard. So a picture is compared with the native frames within
// MatchWindowMs of its show time, by the mean difference per channel (of 255) of 16x16-pixel block
// averages: the nearest must be within MatchTolerance, and less than half as far as a frame of
// another scene.
const MatchWindowMs = 3000;
const BlockSize = 16;
const MatchTolerance = 12;
const RunTimeoutMs = 400000;
// The box as drawn against its picture: sampled off the texels' centres by up to half a pixel of
// the box, so glyph edges of the text screen blend a little with their neighbours.
const DrawnTolerance = 8;
// The screen of the real-time run: the page's own choice without a GPU, or the one asked for.
const RealTimeScreen = process.env.VOREX_PAGE_SCREEN || '2d';

const failures = [];
function check(ok, message) {
  console.log((ok ? 'ok   ' : 'FAIL ') + message);
  if (!ok) failures.push(message);
}

// ---- the native program ----

function runNative(args) {
  const result = spawnSync(path.join(build, 'vorex'), args, { cwd: nativeDir, input: '', encoding: 'latin1',
                                                             maxBuffer: 64 << 20 });
  if (result.status !== 0) throw new Error(`vorex ${args.join(' ')} failed: ${result.stderr}`);
  return result.stdout;
}

function readLog(text) {
  return text.trim().split('\n').slice(1).map((line) => {
    const [frame, ms, scene] = line.split(',');
    return { frame: Number(frame), ms: Number(ms), scene: Number(scene) };
  });
}

// Native frames `first`..`last` (frame log rows) as PNG pictures.
function nativeFrames(rows) {
  const dir = path.join(nativeDir, `dump-${rows[0].frame}`);
  fs.mkdirSync(dir, { recursive: true });
  const range = `${rows[0].frame}-${rows[rows.length - 1].frame}`;
  runNative(['--capture', 'none', '--dump-frames', dir, '--dump-range', range]);
  return rows.map((row) => {
    const file = path.join(dir, String(row.frame).padStart(5, '0') + '.png');
    return { row, png: PNG.sync.read(fs.readFileSync(file)) };
  });
}

// The RGB means of each BlockSize-square block of an RGBA picture.
function blockMeans(picture) {
  const columns = Math.floor(picture.width / BlockSize), rows = Math.floor(picture.height / BlockSize);
  const means = new Float64Array(columns * rows * 3);
  for (let y = 0; y < rows * BlockSize; y++)
    for (let x = 0; x < columns * BlockSize; x++)
      for (let c = 0; c < 3; c++)
        means[(Math.floor(y / BlockSize) * columns + Math.floor(x / BlockSize)) * 3 + c] +=
          picture.data[(y * picture.width + x) * 4 + c] / (BlockSize * BlockSize);
  return means;
}

function difference(a, b) {
  if (a.width !== b.width || a.height !== b.height) return Infinity;
  const ma = blockMeans(a), mb = blockMeans(b);
  let sum = 0;
  for (let i = 0; i < ma.length; i++) sum += Math.abs(ma[i] - mb[i]);
  return sum / ma.length;
}

// ---- the page ----

const Types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.png': 'image/png',
                '.webmanifest': 'application/manifest+json' };
// Serves BUILD/web; the names in `hidden` are missing (404), `types` overrides content types.
function serve(hidden = [], types = {}) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(webDir, path.normalize(name));
    if (!file.startsWith(webDir) || !fs.existsSync(file) || hidden.includes(name)) {
      response.writeHead(404);
      response.end();
      return;
    }
    const type = types[path.extname(file)] || Types[path.extname(file)] || 'application/octet-stream';
    response.writeHead(200, { 'Content-Type': type, 'Content-Length': fs.statSync(file).size });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}
const address = (server) => `http://127.0.0.1:${server.address().port}/`;
function stop(server) {
  server.close();
  server.closeAllConnections();
}

// The page's <meta> and <link> tags: {name or property: content, rel: href}.
function pageTags(html) {
  const tags = {};
  for (const [, attributes] of html.matchAll(/<(?:meta|link)\s([^>]*)>/g)) {
    const attribute = (name) => (attributes.match(new RegExp(`${name}="([^"]*)"`)) || [])[1];
    const key = attribute('name') || attribute('property') || attribute('rel');
    if (key) tags[key] = attribute('content') || attribute('href');
  }
  tags.title = (html.match(/<title>([^<]*)<\/title>/) || [])[1];
  return tags;
}

// A picture with something in it: not one colour, and most of it not black.
function shows(png) {
  const colours = new Set();
  let lit = 0;
  for (let i = 0; i < png.data.length; i += 4) {
    colours.add(png.data.readUInt32BE(i));
    if (png.data[i] + png.data[i + 1] + png.data[i + 2] > 48) lit++;
  }
  return colours.size > 256 && lit > png.width * png.height / 2;
}

// The credits as the picture generator draws them: {code, music, graphics}.
function credits() {
  const result = spawnSync(path.join(build, 'tools', 'pictures', 'vorex_pictures'), ['--credits'], { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`vorex_pictures --credits failed: ${result.stderr}`);
  return Object.fromEntries(result.stdout.trim().split('\n').map((line) => line.split(' ')));
}

const consoleErrors = [];
async function openPage(browser, base, query, viewport = { width: 800, height: 600 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const lines = [];
  page.on('console', (message) => {
    // The program's lines; the browser's own (its GL driver's warnings) are not among them.
    if (message.type() === 'log') lines.push(message.text());
    if (message.type() === 'error') consoleErrors.push(`${query}: ${message.text()}`);
  });
  page.on('pageerror', (error) => consoleErrors.push(`${query}: ${error}`));
  page.on('requestfailed', (request) => consoleErrors.push(`${query}: ${request.url()} failed`));
  await page.goto(base + 'index.html' + query);
  await page.waitForFunction(() => window.vorexPage && window.vorexPage.state !== 'loading', { timeout: 60000 });
  return { page, lines };
}

function savePicture(picture, name) {
  const png = new PNG({ width: picture.width, height: picture.height });
  picture.data.copy(png.data);
  fs.writeFileSync(path.join(shots, name), PNG.sync.write(png));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(page, predicate, arg, timeout) {
  await page.waitForFunction(predicate, { timeout, polling: 50 }, arg);
}

// True once `predicate` holds in the page, false when it still does not after `timeout` ms.
async function becomes(page, predicate, arg, timeout) {
  try {
    await waitFor(page, predicate, arg, timeout);
    return true;
  } catch (error) {
    if (error.name === 'TimeoutError') return false;
    throw error;
  }
}

// Typed arrays through puppeteer: base64 in the page, a Buffer here.
const ToBase64 = `function toBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}`;

// The last picture the program handed the page, as RGBA, with its show time; with `drawn`, also
// the screen's box as drawn at the same moment.
async function grabPicture(page, drawn = false) {
  const got = await page.evaluate((toBase64, drawn) => {
    const encode = new Function('return ' + toBase64)();
    const picture = window.vorexPage.grab();
    const shot = drawn ? window.vorexPage.snapshot() : null;
    const rect = (id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return [r.left, r.top, r.width, r.height];
    };
    return { width: picture.width, height: picture.height, ms: picture.ms, pixels: encode(picture.data),
             drawn: shot && { width: shot.width, height: shot.height, pixels: encode(shot.data),
                              kind: window.vorexPage.screenKind, screen: rect('screen'), box: rect('box') } };
  }, ToBase64, drawn);
  const picture = { width: got.width, height: got.height, ms: got.ms, data: Buffer.from(got.pixels, 'base64') };
  if (got.drawn) picture.drawn = { ...got.drawn, data: Buffer.from(got.drawn.pixels, 'base64') };
  return picture;
}

// How far the box as drawn is from the picture stretched over it: the mean difference per
// channel (of 255) at the centres of every 7th pixel of the picture, where no seam is blended.
function drawnDifference(picture) {
  const drawn = picture.drawn;
  let sum = 0, count = 0;
  for (let y = 0; y < picture.height; y += 7)
    for (let x = 0; x < picture.width; x += 7) {
      const bx = Math.floor((x + 0.5) * drawn.width / picture.width);
      const by = Math.floor((y + 0.5) * drawn.height / picture.height);
      for (let c = 0; c < 3; c++) {
        sum += Math.abs(drawn.data[(by * drawn.width + bx) * 4 + c] - picture.data[(y * picture.width + x) * 4 + c]);
        count++;
      }
    }
  return sum / count;
}

// The picture as drawn (a 4:3 shape: the text screen, the /240 modes) is the picture, and fills
// the page's 4:3 box: the WebGL canvas is the box, the 2D canvas is scaled to it.
function checkDrawn(picture, what, kind) {
  const drawn = picture.drawn;
  const d = drawnDifference(picture);
  const [bx, by, bw, bh] = drawn.box, [sx, sy, sw, sh] = drawn.screen;
  const fills = Math.abs(bw * 3 - bh * 4) < 4 && bw >= 640 &&
                Math.max(Math.abs(bx - sx), Math.abs(by - sy), Math.abs(bw - sw), Math.abs(bh - sh)) < 1;
  check(drawn.kind === kind && fills && d <= DrawnTolerance,
        `${what}: drawn by the ${drawn.kind} screen (${drawn.width}x${drawn.height}), filling the ${bw}x${bh} box ` +
        `(difference ${d.toFixed(2)})`);
}

// The monitor's look against the sharp picture, in a region [x0, y0, x1, y1) of the box: the mean
// brightness (of 765) and how strongly the rows repeat every `period` rows (the magnitude of that
// frequency in the rows' mean brightness, of their sum). Scan lines `period` rows apart give it a
// clear share; a sharp picture whose pixels are a whole multiple of `period` rows high has none.
function rowRhythm(shot, period, [x0, y0, x1, y1]) {
  let re = 0, im = 0, sum = 0;
  for (let y = y0; y < y1; y++) {
    let row = 0;
    for (let x = x0; x < x1; x++) {
      const i = (y * shot.width + x) * 4;
      row += shot.data[i] + shot.data[i + 1] + shot.data[i + 2];
    }
    re += row * Math.cos(2 * Math.PI * y / period);
    im += row * Math.sin(2 * Math.PI * y / period);
    sum += row;
  }
  return { brightness: sum / ((x1 - x0) * (y1 - y0)), share: sum ? Math.hypot(re, im) / sum : 0 };
}

// Report rows as printed (the terminal's plain rows on the console, stdout natively), without the
// start screen's and with the platform layer's credit, which names each platform's own layer.
function reportRows(lines) {
  const start = lines.findIndex((line) => line.includes('KRT ShowEngine'));
  return lines.slice(start).filter((line) => !/SDL \d|emscripten \d/.test(line)).map((line) => line.trimEnd())
    .filter((line) => line !== '');
}

// CPU seconds of a process and all its descendants (Linux /proc).
function cpuSeconds(rootPid) {
  const parents = new Map();
  const times = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
      times.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    } catch (error) { /* gone */ }
  }
  let ticks = 0;
  for (const [pid, time] of times) {
    for (let p = pid; p > 1; p = parents.get(p) || 0) {
      if (p === rootPid) {
        ticks += time;
        break;
      }
    }
  }
  return ticks / 100;  // USER_HZ
}

async function main() {
  const nativeStdout = runNative(['--capture', 'none', '--frame-log', 'native.csv']);
  const nativeLogText = fs.readFileSync(path.join(nativeDir, 'native.csv'), 'latin1');
  const nativeLog = readLog(nativeLogText);

  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vorex-chromium-'));
  // Headless Chromium has no GPU: its WebGL runs on SwiftShader, which it offers only when asked.
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--enable-unsafe-swiftshader', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  try {
    // ---- virtual time: the frame log ----
    {
      const { page, lines } = await openPage(browser, base, '?virtual');
      await waitFor(page, () => window.vorexPage.runs.length > 0, null, RunTimeoutMs);
      const run = await page.evaluate(() => window.vorexPage.runs[0]);
      check(run.status === 0, `virtual time: the show ends with status 0 (got ${run.status})`);
      check(run.frameLog === nativeLogText,
            `virtual time: the frame log equals the native one (${nativeLog.length} frames)`);
      if (run.frameLog && run.frameLog !== nativeLogText) fs.writeFileSync(path.join(work, 'page.csv'), run.frameLog);
      const nativeRows = reportRows(nativeStdout.split('\n'));
      const pageRows = reportRows(lines);
      check(JSON.stringify(pageRows) === JSON.stringify(nativeRows),
            `virtual time: the report and closing rows are the native ones (${nativeRows.length} rows)`);
      if (JSON.stringify(pageRows) !== JSON.stringify(nativeRows)) {
        fs.writeFileSync(path.join(work, 'page-rows.txt'), pageRows.join('\n') + '\n');
        fs.writeFileSync(path.join(work, 'native-rows.txt'), nativeRows.join('\n') + '\n');
      }
      await page.close();
    }

    // ---- the link preview: tags, picture, icons, manifest ----
    {
      const html = fs.readFileSync(path.join(webDir, 'index.html'), 'utf8');
      const tags = pageTags(html);
      const needed = ['title', 'description', 'og:title', 'og:description', 'og:type', 'og:image:width',
                      'og:image:height', 'twitter:card', 'icon', 'apple-touch-icon', 'manifest'];
      const absent = needed.filter((name) => !tags[name]);
      check(absent.length === 0 && tags['twitter:card'] === 'summary_large_image' && !tags['og:url'] && !tags['og:image'],
            `the page has its preview tags${absent.length ? ' (missing: ' + absent.join(', ') + ')' : ''}, ` +
            'and no page or image address without PUBLIC_URL');
      // The same texts made with PUBLIC_URL: absolute addresses.
      const other = fs.mkdtempSync(path.join(os.tmpdir(), 'vorex-page-'));
      const made = spawnSync('cmake', ['-DSTEP=texts', `-DSOURCE=${path.join(__dirname, '..', '..', 'web')}`,
                                       `-DPAGE=${other}`, `-DFACTS=${path.join(build, 'web-build', 'web', 'facts')}`,
                                       '-DVERSION=0', '-DPUBLIC_URL=https://example.org/vorex/',
                                       `-DPROGRAM=${webDir}`, `-DDATA=${webDir}`,
                                       '-P', path.join(__dirname, '..', '..', 'web', 'page.cmake')], { encoding: 'utf8' });
      const published = made.status === 0 ? pageTags(fs.readFileSync(path.join(other, 'index.html'), 'utf8')) : {};
      fs.rmSync(other, { recursive: true, force: true });
      check(published['og:url'] === 'https://example.org/vorex/' &&
            published['og:image'] === 'https://example.org/vorex/preview.png' &&
            published['twitter:image'] === 'https://example.org/vorex/preview.png',
            `with PUBLIC_URL the page and image addresses are absolute (${published['og:url']}, ${published['og:image']})`);
      const preview = PNG.sync.read(fs.readFileSync(path.join(webDir, 'preview.png')));
      check(preview.width === 1200 && preview.height === 630 && shows(preview),
            `the preview picture is 1200x630 and shows something (${preview.width}x${preview.height})`);
      const manifest = JSON.parse(fs.readFileSync(path.join(webDir, 'manifest.webmanifest'), 'utf8'));
      const icons = [['favicon.png', 32], ['apple-touch-icon.png', 180],
                     ...manifest.icons.map((icon) => [icon.src, Number(icon.sizes.split('x')[0])])];
      const wrong = icons.filter(([name, size]) => {
        const icon = PNG.sync.read(fs.readFileSync(path.join(webDir, name)));
        return icon.width !== size || icon.height !== size;
      });
      check(manifest.name === 'Vorex' && manifest.icons.some((icon) => icon.sizes === '512x512') && wrong.length === 0,
            `the icons and the manifest's icons have their sizes${wrong.length ? ' (not: ' + wrong.join(' ') + ')' : ''}`);
    }

    // ---- real time: the start screen, then pictures against the native frames ----
    {
      const { page, lines } = await openPage(browser, base,
                                             '?args=--stats' + (process.env.VOREX_PAGE_SCREEN ? '&screen=' + RealTimeScreen : ''));
      await page.screenshot({ path: path.join(shots, 'start.png') });
      // Before any click: the build's start screen on the screen, the credits and length in words.
      const still = PNG.sync.read(fs.readFileSync(path.join(webDir, 'start.png')));
      const startShot = await page.evaluate((toBase64) => {
        const shot = window.vorexPage.snapshot();
        return { width: shot.width, height: shot.height, pixels: new Function('return ' + toBase64)()(shot.data),
                 text: document.getElementById('start').textContent, shown: window.vorexPage.shown.pictures };
      }, ToBase64);
      const onScreen = drawnDifference({ ...still, drawn: { ...startShot, data: Buffer.from(startShot.pixels, 'base64') } });
      // The title frame fills the upper middle of the text screen (columns 20-59, rows 1-13).
      const frameColours = new Set();
      for (let y = 16; y < 216; y++)
        for (let x = 180; x < 540; x++) frameColours.add(still.data.readUInt32BE((y * still.width + x) * 4));
      check(startShot.shown === 0 && onScreen <= DrawnTolerance && frameColours.size > 1000 &&
            still.width === 720 && still.height === 400,
            `the start screen's picture with the title frame is on the screen before any click ` +
            `(${frameColours.size} colours in the frame; difference ${onScreen.toFixed(2)})`);
      const names = credits();
      const lastMs = nativeLog[nativeLog.length - 1].ms;
      const length = `${Math.floor(Math.round(lastMs / 1000) / 60)}:${String(Math.round(lastMs / 1000) % 60).padStart(2, '0')}`;
      check([names.code, names.music, names.graphics, length].every((word) => word && startShot.text.includes(word)),
            `the start screen names ${names.code}, ${names.music}, ${names.graphics} and the length ${length}`);
      // The button: what a screen reader and the Tab key find, and what starts the show.
      const tree = await page.accessibility.snapshot();
      const buttons = [];
      (function walk(node) {
        if (node.role === 'button') buttons.push(node.name);
        for (const child of node.children || []) walk(child);
      })(tree);
      await page.keyboard.press('Tab');
      const focused = await page.evaluate(() => document.activeElement.id);
      check(buttons.some((name) => /play the show/.test(name)) && focused === 'play',
            `the start button is a button with a name (${buttons.join(', ')}) and takes the first Tab (${focused})`);
      const cpuBefore = cpuSeconds(browser.process().pid);
      const wallBefore = Date.now();
      await page.click('#play');
      await waitFor(page, () => window.vorexPage.shown.pictures > 0 && window.vorexPage.shown.ms > 0, null, 30000);
      await sleep(500);
      const report = await grabPicture(page, true);
      savePicture(report, 'report-picture.png');
      await page.screenshot({ path: path.join(shots, 'report.png') });
      check(report.width === 720 && report.height === 400, 'real time: the report is on the text screen');
      // Headless Chromium has no GPU: the page takes the 2D canvas over a WebGL on the processor.
      checkDrawn(report, 'real time: the text screen', RealTimeScreen);
      const lit = report.data.filter((v, i) => i % 4 !== 3 && v !== 0).length;
      check(lit > 1000, 'real time: the report has text on it');

      for (const scene of [1, 2, 3]) {
        const rows = nativeLog.filter((row) => row.scene === scene);
        const target = rows[Math.floor(rows.length / 2)].ms;
        await waitFor(page, (ms) => window.vorexPage.shown.ms >= ms, target, RunTimeoutMs);
        const canvas = await grabPicture(page, true);
        await page.screenshot({ path: path.join(shots, `scene${scene}.png`) });
        savePicture(canvas, `scene${scene}-picture.png`);
        checkDrawn(canvas, `real time: scene ${scene}`, RealTimeScreen);
        const near = nativeLog.filter((row) => Math.abs(row.ms - canvas.ms) <= MatchWindowMs);
        let best = { difference: Infinity, row: null };
        for (const { row, png } of nativeFrames(near)) {
          const d = difference(canvas, png);
          if (d < best.difference) best = { difference: d, row };
        }
        // The same measure against frames of the other scenes: it must tell the scenes apart.
        let otherDifference = Infinity;
        for (const other of [1, 2, 3].filter((s) => s !== scene)) {
          const rows = nativeLog.filter((row) => row.scene === other);
          const [{ png }] = nativeFrames([rows[Math.floor(rows.length / 2)]]);
          otherDifference = Math.min(otherDifference, difference(canvas, png));
        }
        check(best.difference <= MatchTolerance && best.difference < otherDifference / 2,
              `real time: scene ${scene} at ${canvas.ms} ms matches native frame ${best.row && best.row.frame} ` +
              `at ${best.row && best.row.ms} ms (difference ${best.difference.toFixed(2)}; ` +
              `the other scenes' frames: ${otherDifference.toFixed(2)})`);
      }

      await waitFor(page, () => window.vorexPage.runs.length > 0, null, RunTimeoutMs);
      const wall = (Date.now() - wallBefore) / 1000;
      const cpu = cpuSeconds(browser.process().pid) - cpuBefore;
      await sleep(300);
      await page.screenshot({ path: path.join(shots, 'closing.png') });
      const run = await page.evaluate(() => window.vorexPage.runs[0]);
      check(run.status === 0, `real time: the show ends with status 0 (got ${run.status})`);
      // The music went to the page's audio context (headless Chromium has one that runs).
      check(lines.includes("audio..: 'Web Audio', port 0, irq 0, dma 0"), 'real time: the report names Web Audio');
      const closing = await grabPicture(page);
      savePicture(closing, 'closing-picture.png');
      check(closing.width === 720 && lines.some((line) => line.startsWith('Greetings goes to all')),
            'real time: the closing lines are on the text screen after the fade');
      const stats = lines.filter((line) => line.startsWith('stats:'));
      const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
      const figures = [`real-time run: ${wall.toFixed(1)} s wall, browser CPU ${cpu.toFixed(1)} s ` +
                       `(${(100 * cpu / wall).toFixed(1)}% of one core), drawn by the ${report.drawn.kind} screen; ` +
                       `machine load ${load}`, ...stats];
      fs.writeFileSync(path.join(work, 'figures.txt'), figures.join('\n') + '\n');
      console.log(figures.join('\n'));
      await page.close();
    }

    // ---- Escape, then play again (drawn with WebGL, asked for) ----
    {
      const { page, lines } = await openPage(browser, base, '?screen=webgl');
      // Full screen: the button and F11 each toggle it, without starting the show.
      const fullScreenIs = (wanted) => becomes(page, (on) => (document.fullscreenElement !== null) === on, wanted, 5000);
      await page.click('#fullscreen');
      const byButton = await fullScreenIs(true);
      await page.keyboard.press('F11');
      const byKey = await fullScreenIs(false);
      const stillWaiting = await page.evaluate(() => window.vorexPage.state === 'waiting');
      check(byButton && byKey && stillWaiting, 'the full-screen button and F11 toggle full screen');
      await page.keyboard.press('Space');
      for (let attempt = 1; attempt <= 2; attempt++) {
        await waitFor(page, (runs) => window.vorexPage.runs.length === runs && window.vorexPage.shown.ms > 0 &&
                      window.vorexPage.shown.width === 320, attempt - 1, 60000);
        if (attempt === 1) checkDrawn(await grabPicture(page, true), 'the first scene with WebGL', 'webgl');
        await page.keyboard.press('Escape');
        await waitFor(page, (runs) => window.vorexPage.runs.length === runs, attempt, 30000);
        const status = await page.evaluate((i) => window.vorexPage.runs[i].status, attempt - 1);
        const panics = lines.filter((line) => line.startsWith('User panic!!!!!! - Brought to you by Quillfen'))
          .length;
        check(status === 1 && panics === attempt, `Escape (run ${attempt}): the panic line and status 1`);
        await sleep(300);
        await page.screenshot({ path: path.join(shots, `panic${attempt}.png`) });
        if (attempt === 1) {
          const offered = await page.evaluate(() => !document.getElementById('again').hidden);
          check(offered, 'after a panic the page offers to play again');
          await page.click('#again');
        }
      }
      await page.close();
    }

    // ---- the monitor's look, drawn by WebGL on the processor in a box of 1600x1200: the text
    // screen's 400 lines and 320x200 double-scanned to 400 are 3 rows apart there, where the look
    // draws every line ----
    {
      // An address of its own: the choice the page keeps stays with it.
      const server = await serve();
      const Big = { width: 1600, height: 1200 };
      const crtState = (page) => page.evaluate(() => ({
        kind: window.vorexPage.screenKind, on: window.vorexPage.crt, state: window.vorexPage.state,
        pressed: document.getElementById('crt').getAttribute('aria-pressed'),
        disabled: document.getElementById('crt').disabled, why: document.getElementById('crt').title,
      }));
      // The look, then the sharp picture, of the same picture: the button pressed between two
      // snapshots in one turn of the page, before the program can show another.
      const lookAndSharp = async (page) => {
        const got = await page.evaluate((toBase64) => {
          const encode = new Function('return ' + toBase64)();
          const look = window.vorexPage.snapshot();
          document.getElementById('crt').click();
          const sharp = window.vorexPage.snapshot();
          return { width: look.width, height: look.height, look: encode(look.data), sharp: encode(sharp.data) };
        }, ToBase64);
        const picture = (pixels) => ({ width: got.width, height: got.height, data: Buffer.from(pixels, 'base64') });
        return [picture(got.look), picture(got.sharp)];
      };
      const compare = (what, look, sharp, region) => {
        const [withLook, without] = [rowRhythm(look, 3, region), rowRhythm(sharp, 3, region)];
        const ratio = withLook.brightness / without.brightness;
        check(withLook.share > 0.05 && without.share < 0.005 && ratio > 0.7 && ratio < 1.3,
              `${what}: scan lines 3 rows apart with the look (${withLook.share.toFixed(3)} of the rows' light ` +
              `in that rhythm), none sharp (${without.share.toFixed(4)}); brightness ${withLook.brightness.toFixed(0)} ` +
              `against ${without.brightness.toFixed(0)}`);
      };

      // Asked for by the address: on the start screen (its title frame is the bright region).
      {
        const { page } = await openPage(browser, address(server), '?crt=1', Big);
        await page.screenshot({ path: path.join(shots, 'crt-start.png') });
        const asked = await crtState(page);
        check(asked.kind === 'webgl' && asked.on && asked.pressed === 'true' && !asked.disabled,
              `?crt=1 draws the look with WebGL and shows the button pressed (${JSON.stringify(asked)})`);
        const [look, sharp] = await lookAndSharp(page);
        compare('the start screen', look, sharp, [400, 48, 1200, 648]);
        const after = await crtState(page);
        check(!after.on && after.pressed === 'false', 'the button turns the look off');

        // The keyboard: Tab reaches the button; Space and F10 toggle the look without starting the
        // show; the last choice is kept for the next visit without ?crt.
        let focused = '';
        for (let presses = 0; presses < 6 && focused !== 'crt'; presses++) {
          await page.keyboard.press('Tab');
          focused = await page.evaluate(() => document.activeElement.id);
        }
        await page.keyboard.press('Space');
        const bySpace = await crtState(page);
        await page.keyboard.press('F10');
        const byF10 = await crtState(page);
        await page.keyboard.press('F10');
        check(focused === 'crt' && bySpace.on && !byF10.on && byF10.state === 'waiting',
              `Tab reaches the look's button (${focused}); Space turns it on, F10 off, and the show waits`);
        await page.goto(address(server) + 'index.html');
        await waitFor(page, () => window.vorexPage.state === 'waiting', null, 60000);
        const kept = await crtState(page);
        check(kept.on && kept.kind === 'webgl', `a visit without ?crt keeps the look the last one left on`);
        await page.close();
      }

      // Turned on in the water scene, in 320x200 (double-scanned to 400 lines). The look drawn by
      // the processor is slow: the show is played sharp until the picture is there.
      {
        const { page } = await openPage(browser, address(server), '?screen=webgl&crt=0&args=' + encodeURIComponent('/200 --scene 2'), Big);
        await page.click('#play');
        await waitFor(page, () => window.vorexPage.shown.width === 320 && window.vorexPage.shown.height === 200, null, 60000);
        const from = await page.evaluate(() => window.vorexPage.shown.ms);
        await waitFor(page, (ms) => window.vorexPage.shown.ms > ms, from + 6000, 60000);
        await page.click('#crt');
        await sleep(2000);
        await page.screenshot({ path: path.join(shots, 'crt-water.png') });
        const [look, sharp] = await lookAndSharp(page);
        compare('the water scene in 320x200', look, sharp, [0, 0, 1600, 1200]);
        await page.keyboard.press('Escape');
        await waitFor(page, () => window.vorexPage.runs.length === 1, null, 60000);
        await page.close();
      }

      // Without WebGL (asked for the 2D canvas), or with one only on the processor and the look not
      // asked for: the button is disabled, and says why and what to do.
      for (const [query, why] of [['?screen=2d&crt=1', /needs WebGL: open the page without \?screen=2d/],
                                  ['?crt=0', /without a GPU.*open the page with \?crt=1/]]) {
        const { page } = await openPage(browser, address(server), query);
        const state = await crtState(page);
        check(state.kind === '2d' && !state.on && state.disabled && why.test(state.why),
              `${query}: the look's button is disabled with a reason (${state.why})`);
        await page.close();
      }
      stop(server);
    }

    // ---- loading: under DevTools' throttled network the bar counts up to the whole, the wasm
    // compiling as it streams in; served as another type, the wasm is compiled from its bytes ----
    for (const [types, streams] of [[{}, true], [{ '.wasm': 'application/octet-stream' }, false]]) {
      // A server of its own: no service worker of another test's visit answers for it.
      const server = await serve([], types);
      const page = await browser.newPage();
      await page.setViewport({ width: 800, height: 600 });
      page.on('pageerror', (error) => consoleErrors.push(`loading: ${error}`));
      page.on('console', (message) => message.type() === 'error' && consoleErrors.push(`loading: ${message.text()}`));
      if (streams) await page.emulateNetworkConditions({ download: 1.5e6, upload: 1e6, latency: 40 });
      await page.goto(address(server) + 'index.html', { waitUntil: 'domcontentloaded' });
      const seen = [];
      let shot = false;
      for (const deadline = Date.now() + 120000; Date.now() < deadline;) {
        const now = await page.evaluate(() => ({ ...window.vorexPage.loading,
                                                 bar: document.getElementById('bar-fill').style.width,
                                                 text: document.getElementById('bar-text').textContent }));
        if (!seen.length || now.loaded !== seen[seen.length - 1].loaded) seen.push(now);
        if (streams && !shot && now.loaded > now.total / 3) {
          await page.screenshot({ path: path.join(shots, 'loading.png') });
          shot = true;
        }
        if (now.done) break;
        await sleep(100);
      }
      const sizes = JSON.parse(fs.readFileSync(path.join(webDir, 'index.html'), 'utf8')
                               .match(/<script id="build"[^>]*>([^<]*)<\/script>/)[1]).files;
      const whole = Object.values(sizes).reduce((a, b) => a + b, 0);
      const last = seen[seen.length - 1];
      if (streams) {
        const grows = seen.every((step, i) => i === 0 || step.loaded > seen[i - 1].loaded);
        check(seen.length >= 5 && grows && last.done && last.loaded === whole && last.total === whole &&
              last.bar === '100%' && shot,
              `throttled loading: the bar grows in ${seen.length} steps to ${last.loaded} of ${whole} bytes ` +
              `(${seen.slice(0, 4).map((step) => step.text).join(', ')}, ...)`);
      }
      // Read once the program is ready: the last bytes can arrive before the compiling is done.
      await waitFor(page, () => window.vorexPage.state === 'waiting', null, 60000);
      const streamed = await page.evaluate(() => window.vorexPage.loading.streamed);
      check(streamed === streams,
            `the wasm served as ${types['.wasm'] || 'application/wasm'} is compiled ${streams ? 'as it streams in' : 'from its bytes'}`);
      await page.close();
      stop(server);
    }

    // ---- a second visit with the server stopped: the service worker's cache ----
    {
      const server = await serve();
      const page = await browser.newPage();
      await page.setViewport({ width: 800, height: 600 });
      const lines = [];
      page.on('console', (message) => {
        if (message.type() === 'log') lines.push(message.text());
        if (message.type() === 'error') consoleErrors.push(`offline: ${message.text()}`);
      });
      page.on('pageerror', (error) => consoleErrors.push(`offline: ${error}`));
      await page.goto(address(server) + 'index.html');
      await waitFor(page, () => window.vorexPage.worker === 'ready', null, 60000);
      const kept = await page.evaluate(async () => {
        const names = await caches.keys();
        const cache = await caches.open(names[0]);
        return { names, files: (await cache.keys()).length, version: JSON.parse(document.getElementById('build').textContent).version };
      });
      const files = fs.readdirSync(webDir).filter((name) => name !== 'service-worker.js').length;
      check(kept.names.length === 1 && kept.names[0].startsWith(`vorex-${kept.version}-`) && kept.files === files,
            `the service worker keeps the page's ${files} files in ${kept.names.join(', ')} (${kept.files} kept)`);
      stop(server);
      await page.reload();
      await waitFor(page, () => window.vorexPage && window.vorexPage.state === 'waiting', null, 60000);
      await page.keyboard.press('Enter');
      await waitFor(page, () => window.vorexPage.shown.width === 320 && window.vorexPage.shown.ms > 0, null, 60000);
      const shown = await page.evaluate(() => window.vorexPage.shown.pictures);
      check(shown > 0 && lines.includes('opening file library...'),
            `with the server stopped, the page starts from the cache and plays (${shown} pictures)`);
      await page.keyboard.press('Escape');
      await waitFor(page, () => window.vorexPage.runs.length === 1, null, 30000);
      await page.close();
    }

    // ---- a data file that does not load: the desktop's start-up failure, on the page ----
    {
      const hiding = await serve(['vorex.flb']);
      const errorsBefore = consoleErrors.length;
      const { page, lines } = await openPage(browser, `http://127.0.0.1:${hiding.address().port}/`, '');
      await page.click('#screen');
      await waitFor(page, () => window.vorexPage.runs.length > 0, null, 60000);
      const status = await page.evaluate(() => window.vorexPage.runs[0].status);
      await page.screenshot({ path: path.join(shots, 'missing-file.png') });
      check(status === 1 && lines.includes('error: unable to open!!!') &&
            lines.some((line) => line.startsWith('vorex: ') && line.includes('vorex.flb')),
            'a missing vorex.flb: the start-up failure lines and status 1');
      // The browser reports the missing file's 404 as a console error: that one is expected.
      consoleErrors.splice(errorsBefore);
      await page.close();
      hiding.close();
    }

    // ---- a browser without WebAssembly or Web Audio: one sentence ----
    const features = [['WebAssembly', ['WebAssembly']], ['Web Audio', ['AudioContext', 'webkitAudioContext']]];
    for (const [what, hide] of features) {
      const page = await browser.newPage();
      await page.evaluateOnNewDocument((names) => {
        for (const name of names) delete window[name];
      }, hide);
      await page.goto(base + 'index.html');
      const sentence = await page.evaluate(() => document.getElementById('missing').textContent);
      check(sentence === `This page plays Vorex with ${what}, which this browser does not have.`,
            `without ${what} the page says so (${sentence})`);
      await page.close();
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  check(consoleErrors.length === 0, `no console errors${consoleErrors.length ? ': ' + consoleErrors.join('; ') : ''}`);
  if (failures.length) {
    console.log(`${failures.length} page test(s) failed`);
    process.exit(1);
  }
  console.log('page tests passed; pictures in ' + shots);
}

main().catch((error) => {
  console.log('FAIL ' + (error && error.stack || error));
  process.exit(1);
});
