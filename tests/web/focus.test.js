// The pause: while the page's window has lost the focus, and while its tab is in the
// background, no step is taken; once it is back the run goes on.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const SETTLE_MS = 500; // for a step already under way when the pause began
const PAUSE_MS = 1500;

// No step while paused, then steps again once resumed.
async function assertPausesAndResumes(tab, pause, resume) {
    await pause();
    await h.sleep(SETTLE_MS);
    const before = await h.frameCount(tab);
    await h.sleep(PAUSE_MS);
    const during = await h.frameCount(tab);
    assert.equal(during, before, `${during - before} steps while paused`);
    await resume();
    await h.framesAtLeast(tab, during + 20, 10000);
}

describe('the pause', () => {
    let server, browser, tab;

    before(async () => ({server, browser, tab} = await h.openPage(10)));
    after(() => h.closePage({server, browser}));

    it('holds while the window has lost the focus', async () => {
        await assertPausesAndResumes(
            tab,
            () => tab.evaluate(() => window.dispatchEvent(new FocusEvent('blur'))),
            () => tab.evaluate(() => window.dispatchEvent(new FocusEvent('focus'))));
    });

    // (In WebKit its window minimised: webkit.js.)
    it('holds while its tab is in the background', async () => {
        await assertPausesAndResumes(
            tab,
            async () => {
                await tab.hide();
                assert.equal(await tab.evaluate(() => document.visibilityState), 'hidden');
            },
            () => tab.show());
    });

    it('took no step twice and raised no error', async () => {
        assert.match(h.numbers(await h.output(tab)), /^0+$/);
        await h.assertNoErrors(assert, tab);
    });
});
