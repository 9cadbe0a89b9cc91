// The pause: while the page's window has lost the focus, and while its tab is in the
// background, no step is taken; once it is back the run goes on.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const SETTLE_MS = 500; // for a step already under way when the pause began
const PAUSE_MS = 1500;

// No step while paused, then steps again once resumed.
async function assertPausesAndResumes(page, pause, resume) {
    await pause();
    await h.sleep(SETTLE_MS);
    const before = await h.frameCount(page);
    await h.sleep(PAUSE_MS);
    const during = await h.frameCount(page);
    assert.equal(during, before, `${during - before} steps while paused`);
    await resume();
    await h.framesAtLeast(page, during + 20, 10000);
}

describe('the pause', () => {
    let server, browser, tab;

    before(async () => {
        server = await h.serve();
        browser = await h.launch();
        tab = await h.open(browser.browser, server.url());
        await h.framesAtLeast(tab.page, 10);
    });

    after(async () => {
        await browser.close();
        await server.close();
    });

    it('holds while the window has lost the focus', async () => {
        await assertPausesAndResumes(
            tab.page,
            () => tab.page.evaluate(() => window.dispatchEvent(new FocusEvent('blur'))),
            () => tab.page.evaluate(() => window.dispatchEvent(new FocusEvent('focus'))));
    });

    it('holds while its tab is in the background', async () => {
        let other = null;
        await assertPausesAndResumes(
            tab.page,
            async () => {
                other = await browser.browser.newPage();
                await other.bringToFront();
                assert.equal(await tab.page.evaluate(() => document.visibilityState), 'hidden');
            },
            async () => {
                await tab.page.bringToFront();
                await other.close();
            });
    });

    it('took no step twice and raised no error', async () => {
        assert.match(h.numbers(await h.output(tab.page)), /^0+$/);
        assert.deepEqual(tab.record.errors, []);
    });
});
