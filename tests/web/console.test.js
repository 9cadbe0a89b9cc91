// The page's console stays bounded in a tab left open: past 64 Ki characters the oldest are
// dropped (the panel's heading says how many) and the newest kept, in the panel and in
// window.spiral.stdout(); Log.txt stays small and whole. Output is injected through the
// page's own stdout hook, as the program's would come after hours.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const KEEP = 65536; // characters the page keeps
const LOG_MOST = 4096; // bytes Log.txt may have after a start

describe('the console', () => {
    let server, browser, tab;

    before(async () => ({server, browser, tab} = await h.openPage()));
    after(() => h.closePage({server, browser}));

    it('keeps the last 64 Ki characters and says how many were dropped', async () => {
        // Three times what is kept, in chunks an animation frame apart, then a marker.
        const marker = 'the newest line\n';
        for (let chunk = 0; chunk < 3; ++chunk) {
            await tab.evaluate((size) => {
                for (let i = 0; i < size; ++i) window.Module.stdout(0x61 + (i % 26));
                return new Promise((resolve) => requestAnimationFrame(() => resolve()));
            }, KEEP);
        }
        await tab.evaluate((text) => {
            for (const c of new TextEncoder().encode(text)) window.Module.stdout(c);
        }, marker);
        const seen = await h.waitFor('the marker in the panel', () => tab.evaluate(
            (text) => document.getElementById('console').textContent.includes(text) &&
                {stdout: window.spiral.stdout(),
                 dropped: window.spiral.stdoutDropped ? window.spiral.stdoutDropped() : 0,
                 panel: document.getElementById('console').textContent.length,
                 heading: (document.getElementById('console-dropped') || {}).textContent || ''}, marker));
        assert.ok(seen.stdout.length <= KEEP, `stdout() keeps ${seen.stdout.length} characters`);
        assert.ok(seen.stdout.includes(marker), 'the newest text is not kept');
        assert.ok(!seen.stdout.startsWith('FullPath'), 'the oldest text is kept');
        assert.ok(seen.dropped >= 2 * KEEP, `only ${seen.dropped} characters dropped`);
        assert.ok(seen.panel <= KEEP + 4096, `the panel holds ${seen.panel} characters`);
        const said = seen.heading.match(/(\d+) older characters dropped/);
        assert.ok(said && Number(said[1]) >= 2 * KEEP, `the heading says "${seen.heading}"`);
        // The program goes on printing after it: still one number a frame.
        const before = await h.frameCount(tab);
        await h.framesAtLeast(tab, before + 5);
    });

    it('leaves Log.txt small and whole', async () => {
        const log = await h.logText(tab);
        assert.ok(log !== null, 'no Log.txt');
        assert.ok(log.length <= LOG_MOST, `Log.txt has ${log.length} characters`);
        assert.match(log, /^spiral [0-9.]+\nConfig: /);
        assert.match(log, /\ngamelib: started \(/);
    });
});
