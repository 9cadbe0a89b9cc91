// harness.js: what the browser tests share. serve() puts the built page folder on 127.0.0.1
// (with files replaced or left out, for the sheet's cases, and a script of the test's put
// before the page's own), launch() starts the engine SPIRAL_WEB_ENGINE names with a fresh
// profile - Debian's chromium headless or Firefox ESR headless through puppeteer-core, or
// WebKitGTK through its WebDriver server (webkit.js) - and its open() loads the page in a tab
// of its own; a tab records its console and its uncaught errors (records()), runs a function
// in the page (evaluate()), holds a key, goes to the background and back. The rest reads the
// page's state: the program's output as written so far, the exit status, Log.txt, the
// canvas's pixels.
//
// DEPENDENCIES: node's standard library; puppeteer-core from the folder SPIRAL_WEB_NODE_MODULES
//               names (scripts/test-web.sh installs it there from tests/web/package.json);
//               SPIRAL_WEB_DIST names the built page folder (scripts/build-web.sh).
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');

const webkit = require('./webkit');

const ENGINES = {
    chromium: '/usr/bin/chromium',
    firefox: '/usr/bin/firefox-esr',
    webkit: '/usr/bin/WebKitWebDriver',
};
const ENGINE = process.env.SPIRAL_WEB_ENGINE || 'chromium';
const WIDTH = 1280; // the canvas, pixels
const HEIGHT = 960;
const VIEWPORT = {width: WIDTH + 100, height: HEIGHT + 400};
const PAGE = 'spiral.html';
const SHEET = 'data/texture/bullet2.png';

if (!Object.prototype.hasOwnProperty.call(ENGINES, ENGINE)) {
    throw new Error(`SPIRAL_WEB_ENGINE=${ENGINE}: not one of ${Object.keys(ENGINES).join(', ')}`);
}

function requiredEnv(name) {
    const value = process.env[name];
    if (!value) {
        throw new Error(`${name} must be set (the web tests run from CTest: ctest -L web)`);
    }
    return value;
}

const TYPES = {
    '.html': 'text/html',
    '.js': 'text/javascript',
    '.wasm': 'application/wasm',
    '.png': 'image/png',
};

// Serve the page folder on 127.0.0.1 at a free port. overrides maps a path (as in SHEET) to
// the bytes served instead, or to null for a 404. `script`, when given, is put at the top of
// the page's head, so it runs before the page's own scripts (the same way in every engine:
// WebDriver has no script before the page's); for WebKit the page's recorder goes first.
async function serve(overrides = {}, {script = null} = {}) {
    const root = requiredEnv('SPIRAL_WEB_DIST');
    const early = [ENGINE === 'webkit' ? webkit.RECORDER : null, script].filter(Boolean);
    const server = http.createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname).slice(1);
        let body = null;
        if (Object.prototype.hasOwnProperty.call(overrides, name)) {
            body = overrides[name];
        } else if (!name.split('/').includes('..')) {
            try {
                body = fs.readFileSync(path.join(root, name));
            } catch (error) {
                body = null;
            }
        }
        if (body === null) {
            response.writeHead(404).end();
            return;
        }
        if (name === PAGE && early.length > 0) {
            const scripts = early.map((text) => `<script>${text}</script>`).join('\n');
            body = Buffer.from(String(body).replace('<head>', `<head>\n${scripts}`));
        }
        response.writeHead(200, {'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream'});
        response.end(body);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return {
        url: (page = PAGE) => `http://127.0.0.1:${server.address().port}/${page}`,
        // A browser still open keeps its connections: they are ended with the server.
        close: () => new Promise((resolve) => {
            server.close(resolve);
            server.closeAllConnections();
        }),
    };
}

// A tab of chromium's or Firefox's, through puppeteer-core.
class PuppeteerTab {
    constructor(browser, page) {
        this.browser = browser;
        this.page = page;
        this.record = {console: [], errors: []};
        this.other = null; // the tab in front while this one is in the background
        page.on('console', (message) => this.record.console.push({type: message.type(), text: message.text()}));
        page.on('pageerror', (error) => this.record.errors.push(String(error && error.message || error)));
    }

    evaluate(fn, ...args) {
        return this.page.evaluate(fn, ...args);
    }

    title() {
        return this.page.title();
    }

    keyDown(key) {
        return this.page.keyboard.down(key);
    }

    async records() {
        return this.record;
    }

    // Another tab in front.
    async hide() {
        this.other = await this.browser.newPage();
        await this.other.bringToFront();
    }

    async show() {
        await this.page.bringToFront();
        if (this.other) {
            await this.other.close();
            this.other = null;
        }
    }

    close() {
        return this.page.close();
    }
}

// chromium or Firefox headless on a fresh profile (so no tab of another run holds the page's
// lock).
async function launchPuppeteer() {
    const puppeteer = require(path.join(requiredEnv('SPIRAL_WEB_NODE_MODULES'), 'puppeteer-core'));
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'spiral-web-profile-'));
    const options = {executablePath: ENGINES[ENGINE], headless: true, defaultViewport: VIEWPORT};
    if (ENGINE === 'firefox') {
        Object.assign(options, {browser: 'firefox', userDataDir: profile});
    } else {
        options.args = [
            '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync',
            `--user-data-dir=${profile}`,
        ];
        // Chromium's sandbox refuses to run as root.
        if (process.getuid() === 0) {
            options.args.push('--no-sandbox');
        }
    }
    const browser = await puppeteer.launch(options);
    return {
        engine: ENGINE,
        browser, // puppeteer's, for bench/web_figures.js's CPU figures
        async open(url) {
            const tab = new PuppeteerTab(browser, await browser.newPage());
            await tab.page.goto(url);
            return tab;
        },
        async close() {
            await browser.close();
            fs.rmSync(profile, {recursive: true, force: true});
        },
    };
}

// The engine SPIRAL_WEB_ENGINE names (chromium unless set), started afresh.
function launch() {
    return ENGINE === 'webkit' ? webkit.launch(VIEWPORT) : launchPuppeteer();
}

// The program's standard output as written so far (its last 64 Ki characters, whether or not
// the page has shown them yet).
function output(tab) {
    return tab.evaluate(() => window.spiral.stdout());
}

// The per-frame numbers: what follows the last line break (the trace line's; the reference
// page prints nothing else).
function numbers(text) {
    return text.slice(text.lastIndexOf('\n') + 1);
}

async function waitFor(what, condition, timeoutMs = 20000, stepMs = 50) {
    const until = Date.now() + timeoutMs;
    for (;;) {
        const value = await condition();
        if (value) {
            return value;
        }
        if (Date.now() > until) {
            throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
        }
        await sleep(stepMs);
    }
}

function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// How many frames the program has printed (one number each), waiting until it has printed at
// least `least`.
async function framesAtLeast(tab, least, timeoutMs = 30000) {
    const number = /-1|0/g;
    return waitFor(`${least} frames`, async () => {
        const count = (numbers(await output(tab)).match(number) || []).length;
        return count >= least ? count : 0;
    }, timeoutMs);
}

async function frameCount(tab) {
    return (numbers(await output(tab)).match(/-1|0/g) || []).length;
}

// A served page in a browser of its own, once it has printed `frames` frames: {server, browser,
// tab}, for closePage() to end.
async function openPage(frames = 1) {
    const server = await serve();
    const browser = await launch();
    const tab = await browser.open(server.url());
    await framesAtLeast(tab, frames);
    return {server, browser, tab};
}

async function closePage({server, browser}) {
    await browser.close();
    await server.close();
}

// "status N" once the program has ended, else null.
function ended(tab) {
    return tab.evaluate(() => document.body.dataset.ended || null);
}

function logText(tab) {
    return tab.evaluate(() => {
        try {
            return new TextDecoder().decode(Module.FS.readFile('Log.txt'));
        } catch (error) {
            return null;
        }
    });
}

// SHA-256 of the canvas's R, G, B bytes, row by row.
function canvasDigest(tab) {
    return tab.evaluate(async (width, height) => {
        const rgba = document.getElementById('canvas').getContext('2d').getImageData(0, 0, width, height).data;
        const rgb = new Uint8Array(width * height * 3);
        for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
            rgb[j] = rgba[i];
            rgb[j + 1] = rgba[i + 1];
            rgb[j + 2] = rgba[i + 2];
        }
        const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', rgb));
        return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
    }, WIDTH, HEIGHT);
}

// The first pixel (x, y, [r, g, b] on the canvas, [r, g, b] expected) where the canvas differs
// from `expected` (R, G, B bytes), and how many pixels differ: for the failure message.
async function canvasDifference(tab, expected) {
    const canvas = Buffer.from(await tab.evaluate((width, height) => {
        const rgba = document.getElementById('canvas').getContext('2d').getImageData(0, 0, width, height).data;
        let text = '';
        for (let i = 0; i < rgba.length; i += 4) {
            text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
        }
        return btoa(text);
    }, WIDTH, HEIGHT), 'base64');
    let first = null;
    let count = 0;
    for (let i = 0; i < canvas.length; i += 3) {
        if (canvas[i] !== expected[i] || canvas[i + 1] !== expected[i + 1] || canvas[i + 2] !== expected[i + 2]) {
            count += 1;
            if (first === null) {
                const pixel = i / 3;
                first = {x: pixel % WIDTH, y: Math.floor(pixel / WIDTH),
                         canvas: [...canvas.subarray(i, i + 3)], expected: [...expected.subarray(i, i + 3)]};
            }
        }
    }
    return {count, first};
}

function sha256(bytes) {
    return crypto.createHash('sha256').update(bytes).digest('hex');
}

// The R, G, B bytes of an 8-bit RGB or RGBA PNG without interlacing (what spiral-capture
// writes), and its size.
function readPng(file) {
    const bytes = fs.readFileSync(file);
    let offset = 8;
    let width = 0, height = 0, channels = 0;
    const data = [];
    while (offset < bytes.length) {
        const length = bytes.readUInt32BE(offset);
        const type = bytes.toString('latin1', offset + 4, offset + 8);
        const body = bytes.subarray(offset + 8, offset + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            const [depth, colour, , , interlace] = body.subarray(8, 13);
            channels = {2: 3, 6: 4}[colour];
            if (depth !== 8 || !channels || interlace !== 0) {
                throw new Error(`${file}: not an 8-bit RGB or RGBA PNG without interlacing`);
            }
        } else if (type === 'IDAT') {
            data.push(body);
        }
        offset += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const pixels = Buffer.alloc(width * height * channels);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const left = x >= channels ? pixels[y * stride + x - channels] : 0;
            const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
            const upLeft = y > 0 && x >= channels ? pixels[(y - 1) * stride + x - channels] : 0;
            let predicted = 0;
            if (filter === 1) {
                predicted = left;
            } else if (filter === 2) {
                predicted = up;
            } else if (filter === 3) {
                predicted = (left + up) >> 1;
            } else if (filter === 4) {
                const p = left + up - upLeft;
                const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
                predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
            }
            pixels[y * stride + x] = (line[x] + predicted) & 0xff;
        }
    }
    const rgb = Buffer.alloc(width * height * 3);
    for (let i = 0, j = 0; i < pixels.length; i += channels, j += 3) {
        pixels.copy(rgb, j, i, i + 3);
    }
    return {width, height, rgb};
}

// Frame `frame` as spiral-capture draws it (the Linux build's headless run of the same code),
// as R, G, B bytes.
function capturedFrame(frame) {
    const { execFileSync } = require('node:child_process');
    const out = fs.mkdtempSync(path.join(os.tmpdir(), 'spiral-web-capture-'));
    try {
        execFileSync(requiredEnv('SPIRAL_CAPTURE'), ['--frames', String(frame), '--out', out],
                     {cwd: requiredEnv('SPIRAL_SOURCE_DIR'), stdio: ['ignore', 'ignore', 'pipe']});
        const file = path.join(out, `frame_${String(frame).padStart(4, '0')}.png`);
        return readPng(file);
    } finally {
        fs.rmSync(out, {recursive: true, force: true});
    }
}

// No uncaught error and no console error in the tabs' records.
async function assertNoErrors(assert, ...tabs) {
    for (const tab of tabs) {
        const record = await tab.records();
        assert.deepEqual(record.errors, []);
        assert.deepEqual(record.console.filter((message) => message.type === 'error'), []);
    }
}

module.exports = {
    ENGINE, WIDTH, HEIGHT, SHEET,
    serve, launch, openPage, closePage, output, assertNoErrors, numbers, waitFor, sleep, framesAtLeast, frameCount, ended,
    logText, canvasDigest, canvasDifference, sha256, readPng, capturedFrame, requiredEnv,
};
