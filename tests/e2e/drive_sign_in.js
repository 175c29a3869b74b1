// Injected into the demo launcher by the sign-in suite, after a line that sets window.__VY_SIGN_IN__ (the
// page's language, whether the address is to stand in the overlay, the texts the player reads there). It
// seeds the language once and reloads; then the player signs in from the profile box by the suite's real
// pointer, reads the code (and, where no browser opened, the address and its copy button), and the suite
// confirms the code as another browser would. It never calls the bridge's commands.
(async () => {
  const given = window.__VY_SIGN_IN__;
  const { test, report, until, text, click, shot, step, failed } = window.vyDriverKit({ park: given.park });
  if (localStorage.getItem('vellmora_launcher_lang') !== given.lang) {
    localStorage.setItem('vellmora_launcher_lang', given.lang);
    location.reload();
    return;
  }
  try {
    await until('page bridge', () => window.__VY_SHELL__);
    // Whether the overlay ever shows an address of its own, from the click to the end of the sign-in.
    let linkShown = false;
    const link = () => document.querySelector('[data-testid="login-link"]');
    new MutationObserver(() => { linkShown ||= !!link(); }).observe(document.body, { subtree: true, childList: true });
    await click('sign-in', () => document.querySelector('.profile-login'));
    const code = await step('code', () => text(document.querySelector('[data-testid="login-code"]')) || null, 20000);
    if (given.link) {
      await step('link', () => text(document.querySelector('[data-testid="login-link"]')) || null, 20000);
      await report('prompt_text', text(document.querySelector('.login-card p')));
      const copiedShown = () => text(document.querySelector('.login-link-copy')) === given.copied;
      await click('copy', () => document.querySelector('.login-link-copy'));
      // A click a busy window lost is clicked again, as a player would when nothing happened.
      await until('copied at the first click', copiedShown, 1500).catch(() => click('copy again', () => document.querySelector('.login-link-copy')));
      await step('copied', () => text(document.querySelector('.login-link-copy')) === given.copied && given.copied, 5000);
      await shot(`sign-in-address-${given.lang}.png`);
    }
    // The suite confirms the code in another browser; the next poll signs the player in.
    await report('confirm', code);
    await step('signed_in', () => text(document.querySelector('.profile-button')) || null, 40000);
    // Where the browser took the address, the overlay never showed one.
    if (!given.link) await report('link_shown', linkShown || !!link());
    await report('overlay_after', !!document.querySelector('.login-card'));
  } catch (e) {
    await failed(e, 'sign-in-failure.png');
  }
  await report('done', true);
  await test({ op: 'tray', id: 'quit' });
})();
