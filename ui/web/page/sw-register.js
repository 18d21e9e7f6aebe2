// The page's side of its service worker (sw.js): it registers it, and tells
// page.js by the promise window.kvHosting whether to start (true) or not,
// because the page is about to load again (false).
//
// On a host that sends no special headers, the first visit is not
// cross-origin isolated: once the service worker is in charge, one reload brings
// the page back through it, with the headers. A page still not isolated
// after that reload starts anyway, and page.js says what is missing; it
// never reloads twice in a row. A browser without service workers (an
// insecure origin, a page opened as a file) starts the page as it is.
'use strict';

window.kvHosting = (function () {
  const RELOADED = 'kv-updater-reloaded';
  const service = navigator.serviceWorker;
  if (!service) return Promise.resolve(true);

  function reload() {
    if (sessionStorage.getItem(RELOADED)) return true;
    sessionStorage.setItem(RELOADED, '1');
    location.reload();
    return false;
  }

  // A newer build installed at an earlier visit takes over now, if the
  // service worker finds this page the updater's only one: nothing of the
  // program has loaded yet, so nothing mixes two builds.
  async function takeOver(waiting) {
    // Listened for first: the change may arrive before the answer does.
    const changed = new Promise((resolve) => service.addEventListener('controllerchange', resolve, { once: true }));
    const alone = await new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = (event) => resolve(event.data === true);
      waiting.postMessage('take-over-if-alone', [channel.port2]);
    });
    if (alone) await changed;
    return alone;
  }

  // Resolves once the registration has a service worker in charge (true), or its
  // install failed and none is (false).
  function inCharge(registration) {
    return new Promise((resolve) => {
      const look = () => {
        if (registration.active) return resolve(true);
        const worker = registration.installing || registration.waiting;
        if (!worker) return resolve(false);
        worker.addEventListener('statechange', look, { once: true });
      };
      look();
    });
  }

  async function settle() {
    let registration;
    try {
      registration = await service.register('sw.js');
    } catch (error) {
      console.warn(`The page's service worker could not be registered: ${error.message}`);
      return true;
    }
    if (registration.waiting && service.controller && (await takeOver(registration.waiting))) {
      sessionStorage.removeItem(RELOADED);
      return reload();
    }
    if (window.crossOriginIsolated) {
      sessionStorage.removeItem(RELOADED);
      return true;
    }
    return (await inCharge(registration)) ? reload() : true;
  }

  return settle().catch((error) => {
    console.warn(`The page's service worker: ${error.message}`);
    return true;
  });
})();
