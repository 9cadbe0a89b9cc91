// The page as a user sees it: the window's title and canvas, the console's lines and numbers,
// the pace, the held spiral's pixels against the capture tool's (also after the browser cleared
// the canvas), Log.txt in its panel and behind the download link, and Escape ending the run with status 0 and no uncaught error.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const HELD_FRAME = 351; // from here on every frame is the same

describe('the page', () => {
    let server, browser, tab;

    before(async () => ({server, browser, tab} = await h.openPage()));
    after(() => h.closePage({server, browser}));

    it('is titled gamelib and shows a 1280 x 960 canvas centred on the page', async () => {
        assert.equal(await tab.title(), 'gamelib');
        const canvas = await tab.evaluate(() => {
            const element = document.getElementById('canvas');
            const box = element.getBoundingClientRect();
            return {width: element.width, height: element.height, boxWidth: box.width,
                    boxHeight: box.height, left: box.left, right: window.innerWidth - box.right};
        });
        assert.deepEqual([canvas.width, canvas.height, canvas.boxWidth, canvas.boxHeight],
                         [h.WIDTH, h.HEIGHT, h.WIDTH, h.HEIGHT]);
        assert.ok(Math.abs(canvas.left - canvas.right) <= 1, `not centred: ${JSON.stringify(canvas)}`);
    });

    it('prints the path lines and the trace line, then a 0 for every frame', async () => {
        const text = await h.output(tab);
        const lines = text.split('\n');
        assert.deepEqual(lines.slice(0, 3), ['FullPath : /data/texture/bullet2.png',
                                             'FullPath Length : 25', 'FilePart : bullet2.png']);
        const line = h.requiredEnv('SPIRAL_SHEET_LOAD_LINE');
        assert.match(lines[3], new RegExp(`Source\\.cpp\\[${line}\\]:0$`));
        assert.match(h.numbers(text), /^0+$/);
        // The browser's console has the same lines as they were printed.
        const logged = (await tab.records()).console.map((message) => message.text);
        for (const expected of lines.slice(0, 4)) {
            assert.ok(logged.includes(expected), `not in the browser's console: ${expected}`);
        }
    });

    it('takes about 60 steps a second', async () => {
        const first = await h.frameCount(tab);
        const started = Date.now();
        await h.sleep(2000);
        const steps = await h.frameCount(tab) - first;
        const rate = steps / ((Date.now() - started) / 1000);
        // A loose bound: a busy machine drops frames. The figure itself: bench/web_figures.js.
        assert.ok(rate > 30 && rate < 90, `${rate.toFixed(1)} steps a second`);
    });

    it('holds the spiral of frame 351 exactly as the capture tool draws it', async () => {
        const expected = h.capturedFrame(HELD_FRAME);
        assert.deepEqual([expected.width, expected.height], [h.WIDTH, h.HEIGHT]);
        await h.framesAtLeast(tab, HELD_FRAME + 5, 60000);
        if (await h.canvasDigest(tab) !== h.sha256(expected.rgb)) {
            const difference = await h.canvasDifference(tab, expected.rgb);
            assert.fail(`${difference.count} pixels differ; the first: ${JSON.stringify(difference.first)}`);
        }
    });

    it('holds the frame without presenting it, and puts it back whole after the browser cleared the canvas', async () => {
        const expected = h.sha256(h.capturedFrame(HELD_FRAME).rgb);
        await h.framesAtLeast(tab, HELD_FRAME + 5, 60000);
        const log = await h.logText(tab);
        assert.ok(log.includes('passes that draw it again are neither drawn nor presented'), log);
        // As a lost and restored context leaves it: the canvas cleared, then the event.
        await tab.evaluate(() => {
            const canvas = document.getElementById('canvas');
            canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
            canvas.dispatchEvent(new Event('contextrestored'));
        });
        await h.framesAtLeast(tab, await h.frameCount(tab) + 5);
        if (await h.canvasDigest(tab) !== expected) {
            const difference = await h.canvasDifference(tab, h.capturedFrame(HELD_FRAME).rgb);
            assert.fail(`${difference.count} pixels differ; the first: ${JSON.stringify(difference.first)}`);
        }
    });

    it('keeps Log.txt, shown in its panel and behind the download link', async () => {
        const log = await h.logText(tab);
        for (const expected of ['gamelib: starting', 'Window: video driver emscripten',
                                'Graphics: renderer software (pixman, canvas SDL_PIXELFORMAT_ABGR8888), ' +
                                'video driver emscripten; the web build draws in software',
                                'gamelib: started', 'Image: loaded data/texture/bullet2.png',
                                "Graphics: the page's animation frames come at "]) {
            assert.ok(log.includes(expected), `not in Log.txt: ${expected}\n${log}`);
        }
        assert.ok(!log.includes('render node'), log);
        await h.waitFor('the log panel', () => tab.evaluate(
            (text) => document.getElementById('log').textContent === text, log));
        const downloaded = await tab.evaluate(async () => {
            const link = document.getElementById('log-download');
            link.addEventListener('click', (event) => event.preventDefault(), {once: true});
            link.click(); // the page's own handler runs first and points the link at the file
            return (await fetch(link.href)).text();
        });
        assert.equal(downloaded, log);
    });

    it('ends with status 0 when Escape is held, with no uncaught error or console error', async () => {
        await tab.keyDown('Escape');
        assert.equal(await h.waitFor('the end of the run', () => h.ended(tab)), 'status 0');
        const log = await h.logText(tab);
        assert.ok(log.includes('gamelib: shut down'), log);
        await h.assertNoErrors(assert, tab);
    });
});
