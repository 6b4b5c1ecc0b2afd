self.addEventListener('install', event => { event.waitUntil(self.skipWaiting()); });
var cfg = {"clientVersion":"1.20241216.01.00"};
