#!/usr/bin/env node
// web_figures.js: the web page's figures beside the plain SDL2 reference page's, in one run.
//
// For spiral.html and reference_sdl2.html (build-web/dist, scripts/build-web.sh), served from
// 127.0.0.1 and shown in Debian's chromium, headless with --disable-gpu as in the tests:
//   - the download: each file's size, raw and gzipped (gzip -9, as a server would send it);
//   - CPU while the spiral moves (MOVING_SECONDS from step 60) and while it holds (SECONDS from
//     step 381, 30 into the hold), as % of one core, of the renderer processes (the page's
//     JavaScript, WebAssembly and canvas) and of the GPU process (compositing, here in
//     software), from the browser's own process accounting (SystemInfo.getProcessInfo);
//   - steps a second, from the numbers the page prints, one a step, over the same windows;
//   - spiral only: CPU while paused (window blurred) and while its tab is in the background.
// The two pages take turns, ROUNDS times each, in a fresh browser each time; each figure is
// the mean of its rounds, each round's own value beside it.
//
// Usage: node bench/web_figures.js [SECONDS] [ROUNDS]   (defaults 20 and 2)
// Environment: SPIRAL_WEB_DIST (default build-web/dist), SPIRAL_WEB_NODE_MODULES (default
//              build/web-node/node_modules: scripts/test-web.sh installs puppeteer-core there).
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const ROOT = path.resolve(__dirname, '..');
process.env.SPIRAL_WEB_DIST = process.env.SPIRAL_WEB_DIST || path.join(ROOT, 'build-web', 'dist');
process.env.SPIRAL_WEB_NODE_MODULES =
    process.env.SPIRAL_WEB_NODE_MODULES || path.join(ROOT, 'build', 'web-node', 'node_modules');
const h = require(path.join(ROOT, 'tests', 'web', 'harness.js'));

const SECONDS = Number(process.argv[2] || 20);
const ROUNDS = Number(process.argv[3] || 2);
const SETTLE_MS = 1000; // after start-up, before measuring
const MOVING_SECONDS = 4; // from about step 60 to 300 of the 351 that move the spiral
const HELD_FROM = 381; // steps printed before the held window starts
const HELD_TARGET = 0.2; // spiral's renderer CPU held against its own moving figure, at most
const PAUSED_SECONDS = 5;
const PAGES = ['spiral', 'reference_sdl2'];

function sizes(page) {
    const dist = process.env.SPIRAL_WEB_DIST;
    const files = [`${page}.html`, `${page}.js`, `${page}.wasm`, h.SHEET];
    return files.map((file) => {
        const bytes = fs.readFileSync(path.join(dist, file));
        return {file, raw: bytes.length, gzipped: zlib.gzipSync(bytes, {level: 9}).length};
    });
}

// Cumulative CPU seconds by process type: renderer (all of them), GPU.
async function cpuSeconds(session) {
    const {processInfo} = await session.send('SystemInfo.getProcessInfo');
    const total = {renderer: 0, gpu: 0};
    for (const process of processInfo) {
        if (process.type === 'renderer') {
            total.renderer += process.cpuTime;
        } else if (process.type.toLowerCase() === 'gpu') {
            total.gpu += process.cpuTime;
        }
    }
    return total;
}

async function measure(session, tab, seconds) {
    const cpuBefore = await cpuSeconds(session);
    const framesBefore = await h.frameCount(tab);
    const started = Date.now();
    await h.sleep(seconds * 1000);
    const cpuAfter = await cpuSeconds(session);
    const frames = await h.frameCount(tab) - framesBefore;
    const elapsed = (Date.now() - started) / 1000;
    return {
        renderer: 100 * (cpuAfter.renderer - cpuBefore.renderer) / elapsed,
        gpu: 100 * (cpuAfter.gpu - cpuBefore.gpu) / elapsed,
        steps: frames / elapsed,
    };
}

async function round(server, name) {
    const browser = await h.launch();
    try {
        const session = await browser.browser.target().createCDPSession();
        const tab = await browser.open(server.url(`${name}.html`));
        try {
            await h.framesAtLeast(tab, 1);
        } catch (error) {
            throw new Error(`${name}: ${error.message}: ${JSON.stringify(tab.record)}`);
        }
        await h.sleep(SETTLE_MS);
        const result = {moving: await measure(session, tab, MOVING_SECONDS)};
        await h.framesAtLeast(tab, HELD_FROM);
        result.running = await measure(session, tab, SECONDS);
        if (name === 'spiral') {
            await tab.evaluate(() => window.dispatchEvent(new FocusEvent('blur')));
            await h.sleep(500);
            result.paused = await measure(session, tab, PAUSED_SECONDS);
            await tab.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
            await tab.hide();
            await h.sleep(500);
            result.hidden = await measure(session, tab, PAUSED_SECONDS);
        }
        return result;
    } finally {
        await browser.close();
    }
}

function mean(values) {
    return values.reduce((sum, value) => sum + value, 0) / values.length;
}

function figure(rounds, pick, digits) {
    const values = rounds.map(pick);
    return `${mean(values).toFixed(digits)} (${values.map((value) => value.toFixed(digits)).join(', ')})`;
}

(async () => {
    console.log('## Download, bytes (gzip -9)\n');
    console.log('| file | raw | gzipped |\n|---|---|---|');
    const totals = {};
    for (const name of PAGES) {
        const files = sizes(name);
        for (const file of files) {
            console.log(`| ${file.file} | ${file.raw} | ${file.gzipped} |`);
        }
        totals[name] = files.reduce((sum, file) => ({raw: sum.raw + file.raw, gzipped: sum.gzipped + file.gzipped}),
                                    {raw: 0, gzipped: 0});
        console.log(`| **${name}, whole download** | ${totals[name].raw} | ${totals[name].gzipped} |`);
    }

    const server = await h.serve();
    const results = {spiral: [], reference_sdl2: []};
    try {
        for (let i = 0; i < ROUNDS; ++i) {
            const order = i % 2 === 0 ? PAGES : [...PAGES].reverse();
            for (const name of order) {
                results[name].push(await round(server, name));
            }
        }
    } finally {
        await server.close();
    }

    const spiral = results.spiral;
    const reference = results.reference_sdl2;
    console.log(`\n## Running: ${MOVING_SECONDS} s while the spiral moves, ${SECONDS} s while it holds ` +
                `(from step ${HELD_FROM}); ${ROUNDS} rounds each (mean, and each round)\n`);
    console.log('| measure | spiral | reference | spiral ÷ reference |\n|---|---|---|---|');
    for (const [phase, name] of [['moving', 'moving'], ['running', 'held']]) {
        for (const [label, key, digits] of [['renderer CPU, % of one core', 'renderer', 1],
                                            ['GPU process CPU, % of one core', 'gpu', 1],
                                            ['steps a second', 'steps', 2]]) {
            const ratio = mean(spiral.map((r) => r[phase][key])) / mean(reference.map((r) => r[phase][key]));
            console.log(`| ${name}: ${label} | ${figure(spiral, (r) => r[phase][key], digits)} | ` +
                        `${figure(reference, (r) => r[phase][key], digits)} | ${ratio.toFixed(2)} |`);
        }
    }
    const heldRatio = mean(spiral.map((r) => r.running.renderer)) / mean(spiral.map((r) => r.moving.renderer));
    console.log(`\nspiral's renderer CPU held ÷ moving: ${heldRatio.toFixed(2)} ` +
                `(target ≤ ${HELD_TARGET}: ${heldRatio <= HELD_TARGET ? 'holds' : '**does not hold**'})`);
    console.log(`\n## spiral paused, ${PAUSED_SECONDS} s\n`);
    console.log('| state | renderer CPU | GPU process CPU | steps a second |\n|---|---|---|---|');
    for (const state of ['paused', 'hidden']) {
        console.log(`| ${state === 'paused' ? 'window blurred' : 'tab in the background'} | ` +
                    `${figure(spiral, (r) => r[state].renderer, 1)} | ${figure(spiral, (r) => r[state].gpu, 1)} | ` +
                    `${figure(spiral, (r) => r[state].steps, 2)} |`);
    }
})().catch((error) => {
    console.error(error);
    process.exit(1);
});
