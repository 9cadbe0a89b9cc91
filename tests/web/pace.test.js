// One step per animation frame, whatever their rate: with the browser's requestAnimationFrame
// replaced, before the page's scripts run, by a scheduler that hands out frames at 144 or 30
// Hz, the page takes as many steps a second as there are frames, and Log.txt names the rate
// it measured from the frames' timestamps.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const RATES = [144, 30]; // Hz
const MEASURE_MS = 2000; // on the page's clock, about
const TOLERANCE = 0.06; // of the rate

// Frames at the rate the page's address asks for (?frames=HZ), each callback given the time
// its frame is for, as a display's would be; window.__spiralFrames counts them and keeps the
// last one's time. A busy machine may hold the page's thread past a frame's time: the frames
// due by then follow at once, with their own times, so the schedule keeps its rate.
const SCHEDULER = `(function () {
  const hz = Number(new URLSearchParams(location.search).get('frames'));
  if (!(hz > 0)) return;
  const period = 1000 / hz;
  let waiting = new Map();
  let nextId = 1;
  const frames = {count: 0, time: performance.now()};
  window.__spiralFrames = frames;
  function tick() {
    const callbacks = waiting;
    waiting = new Map();
    frames.count += 1;
    frames.time += period;
    for (const callback of callbacks.values()) {
      try { callback(frames.time); } catch (error) { setTimeout(() => { throw error; }); }
    }
    setTimeout(tick, Math.max(0, frames.time + period - performance.now()));
  }
  window.requestAnimationFrame = (callback) => { waiting.set(nextId, callback); return nextId++; };
  window.cancelAnimationFrame = (id) => { waiting.delete(id); };
  setTimeout(tick, period);
})();`;

// The steps the page has printed, the frames handed out and the last one's time, and the
// page's clock, read at once.
function sample(tab) {
    return tab.evaluate(() => ({
        steps: (window.spiral.stdout().split('\n').pop().match(/-1|0/g) || []).length,
        frames: window.__spiralFrames.count,
        frameTime: window.__spiralFrames.time,
        now: performance.now(),
    }));
}

describe('the pace', () => {
    let server, browser;

    before(async () => {
        server = await h.serve({}, {script: SCHEDULER});
        browser = await h.launch();
    });

    after(async () => {
        await browser.close();
        await server.close();
    });

    for (const hz of RATES) {
        it(`takes one step per animation frame at ${hz} Hz, and logs the rate`, async (t) => {
            const tab = await browser.open(`${server.url()}?frames=${hz}`);
            // Closed whatever happens, so that the next rate's tab is not refused as a copy.
            try {
                // The rate is logged once the first second of frames has been measured.
                const line = await h.waitFor('the measured rate in Log.txt', async () => {
                    const log = await h.logText(tab);
                    const found = log && log.match(/animation frames come at ([\d.]+) Hz/);
                    return found ? found : null;
                });
                const logged = Number(line[1]);
                assert.ok(Math.abs(logged - hz) <= hz * TOLERANCE, `logged ${line[0]}`);

                const first = await sample(tab);
                await h.sleep(MEASURE_MS);
                const last = await sample(tab);
                // Steps a second of the frames' own clock (the schedule's: robust to a busy
                // machine), and of the page's clock, for the record.
                const seconds = (last.frameTime - first.frameTime) / 1000;
                const steps = (last.steps - first.steps) / seconds;
                const wall = (last.now - first.now) / 1000;
                const figures = `${steps.toFixed(1)} steps a second; on the page's clock ` +
                    `${((last.steps - first.steps) / wall).toFixed(1)} steps and ` +
                    `${((last.frames - first.frames) / wall).toFixed(1)} frames a second`;
                t.diagnostic(`${figures}; Log.txt: ${line[0]}`);
                assert.ok(Math.abs(steps - hz) <= hz * TOLERANCE, figures);

                assert.match(h.numbers(await h.output(tab)), /^0+$/);
                assert.equal(await h.ended(tab), null);
                await h.assertNoErrors(assert, tab);
            } finally {
                await tab.close();
            }
        });
    }
});
