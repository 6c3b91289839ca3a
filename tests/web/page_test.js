// The browser page against the native program, in Debian's headless chromium:
//   virtual time  index.html?virtual gives the frame log of `vorex --capture none --frame-log`,
//                 byte for byte, and the same report rows
//   real time     the picture at the report, in each scene and after the closing fade is what
//                 the native program shows at that show time (the nearest of the native frames
//                 around it, time offsets allowed), drawn with WebGL over the whole 4:3 box; the
//                 closing lines end the run
//   2D canvas     without WebGL (?screen=2d) the picture at its own size, scaled to the box
//   Escape        the panic line, exit status 1; the page then plays again without reloading
//   no console errors on any of it
// Pictures and figures go to BUILD/web-test/ (shots/, figures.txt) to be looked at.
// Usage: node page_test.js BUILD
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

const Types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
// Serves BUILD/web; the names in `hidden` are missing (404).
function serve(hidden = []) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(webDir, path.normalize(name));
    if (!file.startsWith(webDir) || !fs.existsSync(file) || hidden.includes(name)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': Types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const consoleErrors = [];
async function openPage(browser, base, query) {
  const page = await browser.newPage();
  await page.setViewport({ width: 800, height: 600 });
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
    return { width: picture.width, height: picture.height, ms: picture.ms, pixels: encode(picture.data),
             drawn: shot && { width: shot.width, height: shot.height, pixels: encode(shot.data) } };
  }, ToBase64, drawn);
  const picture = { width: got.width, height: got.height, ms: got.ms, data: Buffer.from(got.pixels, 'base64') };
  if (got.drawn) picture.drawn = { width: got.drawn.width, height: got.drawn.height,
                                   data: Buffer.from(got.drawn.pixels, 'base64') };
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

// The picture fills the screen's 4:3 box as drawn (the text screen and the pictures alike).
function checkDrawn(picture, what) {
  const d = drawnDifference(picture);
  check(picture.drawn.width * 3 === picture.drawn.height * 4 && d <= DrawnTolerance,
        `${what} fills the ${picture.drawn.width}x${picture.drawn.height} box as drawn (difference ${d.toFixed(2)})`);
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

    // ---- real time: pictures against the native frames ----
    {
      const { page, lines } = await openPage(browser, base, '?args=--stats');
      await page.screenshot({ path: path.join(shots, 'start.png') });
      const cpuBefore = cpuSeconds(browser.process().pid);
      const wallBefore = Date.now();
      await page.click('#screen');
      await waitFor(page, () => window.vorexPage.shown.pictures > 0 && window.vorexPage.shown.ms > 0, null, 30000);
      await sleep(500);
      const report = await grabPicture(page, true);
      savePicture(report, 'report-picture.png');
      await page.screenshot({ path: path.join(shots, 'report.png') });
      check(report.width === 720 && report.height === 400, 'real time: the report is on the text screen');
      const screenKind = await page.evaluate(() => window.vorexPage.screenKind);
      check(screenKind === 'webgl', `real time: the screen draws with WebGL (got ${screenKind})`);
      checkDrawn(report, 'real time: the text screen');
      const lit = report.data.filter((v, i) => i % 4 !== 3 && v !== 0).length;
      check(lit > 1000, 'real time: the report has text on it');

      for (const scene of [1, 2, 3]) {
        const rows = nativeLog.filter((row) => row.scene === scene);
        const target = rows[Math.floor(rows.length / 2)].ms;
        await waitFor(page, (ms) => window.vorexPage.shown.ms >= ms, target, RunTimeoutMs);
        const canvas = await grabPicture(page, true);
        await page.screenshot({ path: path.join(shots, `scene${scene}.png`) });
        savePicture(canvas, `scene${scene}-picture.png`);
        checkDrawn(canvas, `real time: scene ${scene}`);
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
      const figures = [`real-time run: ${wall.toFixed(1)} s wall, browser CPU ${cpu.toFixed(1)} s ` +
                       `(${(100 * cpu / wall).toFixed(0)}% of one core)`, ...stats];
      fs.writeFileSync(path.join(work, 'figures.txt'), figures.join('\n') + '\n');
      console.log(figures.join('\n'));
      await page.close();
    }

    // ---- Escape, then play again (drawn on the 2D canvas, as without WebGL) ----
    {
      const { page, lines } = await openPage(browser, base, '?screen=2d');
      // Full screen: the button and F11 each toggle it, without starting the show.
      const fullScreen = () => page.evaluate(() => document.fullscreenElement !== null);
      await page.click('#fullscreen');
      await sleep(300);
      const byButton = await fullScreen();
      await page.keyboard.press('F11');
      await sleep(300);
      const byKey = await fullScreen();
      const stillWaiting = await page.evaluate(() => window.vorexPage.state === 'waiting');
      check(byButton && !byKey && stillWaiting, 'the full-screen button and F11 toggle full screen');
      await page.keyboard.press('Space');
      for (let attempt = 1; attempt <= 2; attempt++) {
        await waitFor(page, (runs) => window.vorexPage.runs.length === runs && window.vorexPage.shown.ms > 0 &&
                      window.vorexPage.shown.width === 320, attempt - 1, 60000);
        if (attempt === 1) {
          const picture = await grabPicture(page, true);
          const kind = await page.evaluate(() => window.vorexPage.screenKind);
          check(kind === '2d' && picture.drawn.width === picture.width && picture.drawn.height === picture.height &&
                drawnDifference(picture) === 0, 'the 2D canvas holds the picture at its own size');
          const box = await page.evaluate(() => {
            const r = document.getElementById('screen').getBoundingClientRect();
            return [r.width, r.height];
          });
          check(Math.abs(box[0] * 3 - box[1] * 4) < 4 && box[0] >= 640,
                `the 2D canvas is scaled to the 4:3 box (${box[0]}x${box[1]})`);
        }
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
