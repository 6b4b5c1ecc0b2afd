'use strict'
// A Grayjay-style sync peer for the interop tests: it listens on 127.0.0.1, answers the
// version exchange, reads the handshake frame (an optional Noise N message with the pairing
// code, then the IK initiator message), answers as the IK responder and then runs a scripted
// scenario over the framed, encrypted packets.
//
//   node peer.js --static <hex private key> [--scenario name] [--version n] [--connections k]
//                [--script <json>]
//
// Prints {"port": n} once listening, then one JSON report line per connection: what it
// received (our version, app id, decrypted pairing code, our static key, our notices, pongs,
// data) and how the connection ended. Exits after k connections or when stdin closes.
//
// Scenarios: authorize (default), unauthorize, silent, chatty, trickle, trickle-version,
// corrupt-tag, oversized, short-reply, close, stream, receive, exchange, grayjay.
//
// The grayjay scenario behaves as a Grayjay device does; its script (one for the whole run,
// the device's state lasting across connections):
//   { "pairingCode": "c",         the code it shows; a handshake with another code is closed
//                                 right after the handshake, without a reply
//     "trusted": bool,            authorize every key at once (the exchange scenario's way);
//                                 else a key it does not know, with the right code, is asked
//                                 about: it prints {"event":"prompt","key":k} and authorizes
//                                 once "allow" comes on stdin ("deny": refused)
//     "known": [keys],            keys it allowed before
//     "desktop": bool,            answers 205 twice, as the desktop app does
//     "subscriptions": [ { "id": channel id, "name": n, "handle": "@h", "creationTime": s } ],
//     "removals": { url: seconds },
//     "history": [ items as it sends them ] | { "count": n, "prefix": "g" },  the site's
//                                 videos g0000000000…, watched at 1700000000 + their index
//     "ignored": { "204": bytes, "205": bytes, "206": bytes },  JSON bodies of about that size
//     "pingEvery": ms (5000),     and it closes after 30 s without a pong
//     "pingAfter206": bool,       a ping right after the 206; {"event":"pong206"} once answered
//     "holdAfter150": bool }      answers a state exchange only after "answer" comes on stdin
// After both sides are authorized it sends its own 150; to a 150 it answers 202, 204, 205,
// 206, then 203 when its history is not empty. It never closes the connection. A 202 it
// receives is merged by its rules; the report shows its stored subscriptions ("stored":
// [{url, creationTime}]) and removals after each connection.
//
// The exchange scenario plays a device that syncs: it authorizes at once, then answers a
// state-exchange request (150) from the script and reports a pushed package (202). Its
// script gives one entry per connection (the last one serves every later connection):
//   { "connections": [ {
//       "pingAfterAuth": bool,     a ping right after our authorization notice
//       "readDelay": ms,           reading starts this late (the other side's writes wait)
//       "cutPush": n,              read n bytes of the frame after their notice, then reset
//       "end": bool,               end the connection after answering a 150 (default true)
//       "answer": [ {              sent in order on a 150
//         "sub": 202 | 203, "delay": ms, "encoding": "gzip" (default) | "raw",
//         "stream": bool,          as stream segments even when one packet would do
//         "body": "<json text>",   sent as it is; or
//         "subscriptions": [urls] | n,                generated like a real device's
//         "history": n | { "count": n, "prefix": "x" },  items of about 400 bytes
//         "cutAfterBytes": n,      only the first n bytes of this step's frames, then close
//         "cutAfterFirstSegment": bool } ] } ] }
// Every body is encoded before the first connection is accepted.

const net = require('net')
const zlib = require('zlib')
const crypto = require('crypto')
const { keyPair, makeNoise, encrypt, decrypt } = require('./common')

function parseArgs (argv) {
  const args = { scenario: 'authorize', version: 5, connections: 1, static: null, script: '{}' }
  for (let i = 2; i < argv.length; i += 2) {
    const key = argv[i].replace(/^--/, '')
    args[key] = argv[i + 1]
  }
  args.version = Number(args.version)
  args.connections = Number(args.connections)
  args.script = JSON.parse(args.script)
  if (!args.static) throw new Error('--static is required')
  return args
}

const args = parseArgs(process.argv)
const staticKeys = keyPair(Buffer.from(args.static, 'hex'))
const keyText = staticKeys.publicKey.toString('base64')
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// Reads exact byte counts from a socket.
class Reader {
  constructor (socket) {
    this.chunks = []
    this.length = 0
    this.waiter = null
    this.closed = false
    socket.on('data', (d) => { this.chunks.push(d); this.length += d.length; this.wake() })
    socket.on('close', () => { this.closed = true; this.wake() })
    socket.on('error', () => { this.closed = true; this.wake() })
  }

  wake () { if (this.waiter) { const w = this.waiter; this.waiter = null; w() } }

  async read (n) {
    while (this.length < n) {
      if (this.closed) throw new Error('closed')
      await new Promise((resolve) => { this.waiter = resolve })
    }
    const all = Buffer.concat(this.chunks)
    this.chunks = [all.subarray(n)]
    this.length = all.length - n
    return all.subarray(0, n)
  }
}

function u32 (n) { const b = Buffer.alloc(4); b.writeUInt32LE(n >>> 0); return b }
function i32 (n) { const b = Buffer.alloc(4); b.writeInt32LE(n); return b }

function packet (opcode, sub, encoding, payload) {
  const header = Buffer.alloc(7)
  header.writeUInt32LE(payload.length + 3, 0)
  header[4] = opcode
  header[5] = sub
  header[6] = encoding
  return Buffer.concat([header, payload])
}

class Channel {
  constructor (socket, reader, tx, rx, cipherState) {
    Object.assign(this, { socket, reader, tx, rx, cipherState })
    this.nextStream = 0
    this.streams = new Map()
  }

  frame (pkt) {
    const ct = encrypt(this.cipherState, this.tx, pkt)
    return Buffer.concat([u32(ct.length), ct])
  }

  send (opcode, sub, encoding, payload) {
    this.socket.write(this.frame(packet(opcode, sub, encoding, payload)))
  }

  authorized (name) {
    const id = Buffer.from(crypto.randomUUID(), 'ascii')
    const n = Buffer.from(name, 'utf8')
    this.send(2, 0, 0, Buffer.concat([Buffer.from([id.length]), id, Buffer.from([n.length]), n]))
  }

  // A payload as a stream of segments, with a ping after the start segment.
  sendStream (opcode, sub, encoding, payload) {
    for (const f of this.streamFrames(opcode, sub, encoding, payload, true)) this.socket.write(f)
  }

  // The frames of a payload sent as a stream, each segment its own frame.
  streamFrames (opcode, sub, encoding, payload, pingAfterStart) {
    const frames = []
    const id = this.nextStream++
    const head = Buffer.alloc(11)
    head.writeUInt32LE(id, 0)
    head.writeUInt32LE(payload.length, 4)
    head[8] = opcode; head[9] = sub; head[10] = encoding
    frames.push(this.frame(packet(3, 0, 0, Buffer.concat([head, payload.subarray(0, 65501)]))))
    if (pingAfterStart) frames.push(this.frame(packet(0, 0, 0, Buffer.alloc(0))))
    let offset = Math.min(65501, payload.length)
    do {
      const len = Math.min(65504, payload.length - offset)
      const last = offset + len === payload.length
      const h = Buffer.alloc(8)
      h.writeUInt32LE(id, 0)
      h.writeUInt32LE(offset, 4)
      frames.push(this.frame(packet(3, last ? 2 : 1, 0, Buffer.concat([h, payload.subarray(offset, offset + len)]))))
      offset += len
    } while (offset < payload.length)
    return frames
  }

  async receive () {
    for (;;) {
      const len = (await this.reader.read(4)).readUInt32LE(0)
      const pkt = decrypt(this.cipherState, this.rx, await this.reader.read(len))
      const size = pkt.readUInt32LE(0)
      if (size !== pkt.length - 4) throw new Error('bad packet size')
      const [opcode, sub, encoding] = [pkt[4], pkt[5], pkt[6]]
      let payload = pkt.subarray(7)
      if (opcode !== 3) return { opcode, sub, encoding, payload }
      const id = payload.readUInt32LE(0)
      if (sub === 0) {
        this.streams.set(id, { total: payload.readUInt32LE(4), opcode: payload[8], sub: payload[9], encoding: payload[10], parts: [payload.subarray(11)] })
        continue
      }
      const s = this.streams.get(id)
      s.parts.push(payload.subarray(8))
      if (sub !== 2) continue
      this.streams.delete(id)
      payload = Buffer.concat(s.parts)
      if (payload.length !== s.total) throw new Error('stream size')
      return { opcode: s.opcode, sub: s.sub, encoding: s.encoding, payload }
    }
  }
}

// The payload the stream scenario sends: 300,000 deterministic bytes that gzip cannot
// shrink much, so the compressed form still needs several segments.
function streamPayload () {
  const out = Buffer.alloc(300000)
  let block = Buffer.from('orba stream payload')
  for (let i = 0; i < out.length; i += 32) {
    block = crypto.createHash('sha256').update(block).digest()
    block.copy(out, i)
  }
  return out
}


// ---- the exchange scenario ----

const PLUGIN_ID = '35ae969a-a7db-11ed-afa1-0242ac120002'
const pad = (i, n) => String(i).padStart(n, '0')
const channelUrl = (i) => 'https://www.youtube.com/channel/UC' + pad(i, 22)

// A subscription as a device sends it: every member of the channel filled.
function subscription (url, i) {
  return {
    channel: {
      id: { platform: 'YouTube', value: url, pluginId: PLUGIN_ID, claimType: 2, claimFieldType: -1 },
      name: 'Channel ' + i,
      thumbnail: 'https://yt3.ggpht.com/avatar-' + i,
      banner: null,
      subscribers: 1000 + i,
      description: 'About channel ' + i,
      url,
      links: { Website: 'https://example.org/' + i },
      urlAlternatives: [url]
    },
    creationTime: 1700000000 + i,
    unknownMember: { kept: false }
  }
}

// A watch-history item shaped as a device's: a "video" with a dozen members, about 400 bytes.
function historyItem (id, i) {
  const url = 'https://www.youtube.com/watch?v=' + id
  return {
    video: {
      id: { platform: 'YouTube', value: id, pluginId: PLUGIN_ID, claimType: 2, claimFieldType: -1 },
      name: 'Video number ' + i,
      thumbnails: { sources: [{ url: 'https://i.ytimg.com/vi/' + id + '/hqdefault.jpg', quality: 360 }] },
      author: { name: 'Channel ' + (i % 97), url: channelUrl(i % 97) },
      datetime: 1700000000 + i,
      url,
      shareUrl: url,
      duration: 300 + (i % 600),
      viewCount: i * 13,
      isLive: false,
      contentType: 1,
      backendUrl: null
    },
    position: i % 300,
    date: 1700000000 + i
  }
}

function stepBody (step) {
  if (typeof step.body === 'string') return Buffer.from(step.body, 'utf8')
  if (step.subscriptions !== undefined) {
    const urls = Array.isArray(step.subscriptions)
      ? step.subscriptions
      : Array.from({ length: step.subscriptions }, (_, i) => channelUrl(i))
    return Buffer.from(JSON.stringify({ subscriptions: urls.map(subscription), subscriptionRemovals: {} }))
  }
  if (step.history !== undefined) {
    const h = typeof step.history === 'number' ? { count: step.history, prefix: 'v' } : step.history
    const items = Array.from({ length: h.count }, (_, i) => historyItem(h.prefix + pad(i, 10), i))
    return Buffer.from(JSON.stringify(items))
  }
  throw new Error('a step needs a body, subscriptions or history')
}

// Every step's payload, encoded once before any connection.
const scripts = (args.script.connections || [{}]).map((conn) => Object.assign({}, conn, {
  answer: (conn.answer || []).map((step) => {
    const gzip = step.encoding !== 'raw'
    const body = stepBody(step)
    return Object.assign({}, step, { payload: gzip ? zlib.gzipSync(body, { level: 6 }) : body, encodingByte: gzip ? 1 : 0 })
  })
}))
let connectionCount = 0

function digest (bytes) {
  return crypto.createHash('sha256').update(bytes).digest('hex')
}

async function runExchange (ch, socket, reader, report, readNotice) {
  const script = scripts[Math.min(report.connection, scripts.length - 1)]
  const empty = Buffer.alloc(0)
  ch.authorized('Grayjay Test')
  if (script.pingAfterAuth) ch.send(0, 0, 0, empty)
  if (script.readDelay) { socket.pause(); await sleep(script.readDelay); socket.resume() }
  await readNotice()
  if (script.cutPush) {
    await reader.read(4 + script.cutPush)
    report.pushCut = true
    socket.resetAndDestroy()
    return
  }
  report.pongs = 0
  for (;;) {
    let m
    try { m = await ch.receive() } catch (e) {
      if (e.message === 'closed') return  // the other side ended the connection
      throw e
    }
    if (m.opcode === 1) { report.pongs++; continue }
    if (m.opcode === 2) { report.notices.push({ sub: m.sub }); continue }
    if (m.opcode !== 4) continue
    const body = m.encoding === 1 ? zlib.gunzipSync(m.payload) : m.payload
    if (m.sub === 150) {
      report.stateExchange = body.toString('utf8')
      report.requestEncoding = m.encoding
      if (await answer(ch, socket, script.answer)) return
      if (script.end !== false) socket.end()
    } else if (m.sub === 202) {
      const pkg = JSON.parse(body.toString('utf8'))
      report.package = { length: body.length, sha256: digest(body), subscriptions: pkg.subscriptions.length, encoding: m.encoding }
      if (body.length <= 100000) report.package.text = body.toString('utf8')
    } else {
      report.otherData = (report.otherData || []).concat([m.sub])
    }
  }
}

// Sends the answer's steps; true when a step cut the connection.
async function answer (ch, socket, steps) {
  for (const step of steps) {
    if (step.delay) await sleep(step.delay)
    const large = step.payload.length > 65512
    const frames = step.stream || large
      ? ch.streamFrames(4, step.sub, step.encodingByte, step.payload, false)
      : [ch.frame(packet(4, step.sub, step.encodingByte, step.payload))]
    if (step.cutAfterFirstSegment) {
      socket.write(frames[0])
      socket.end()
      return true
    }
    if (step.cutAfterBytes !== undefined) {
      socket.write(Buffer.concat(frames).subarray(0, step.cutAfterBytes))
      socket.end()
      return true
    }
    for (const f of frames) socket.write(f)
  }
  return false
}


// ---- the grayjay scenario ----

const gj = args.scenario === 'grayjay' ? args.script : {}
const gjState = {
  known: new Set(gj.known || []),
  // Stored as the device stores them: {channel, creationTime}.
  subscriptions: (gj.subscriptions || []).map((s) => ({ channel: gjChannel(s), creationTime: s.creationTime || 0 })),
  removals: Object.assign({}, gj.removals || {})
}

function gjChannel (s) {
  const channel = {
    id: { platform: 'YouTube', value: s.id, pluginId: PLUGIN_ID },
    name: s.name || s.id,
    thumbnail: 'https://yt3.ggpht.com/' + s.id,
    banner: null,
    subscribers: 1000,
    description: null,
    url: 'https://www.youtube.com/channel/' + s.id,
    links: {}
  }
  if (s.handle) channel.urlAlternatives = ['https://www.youtube.com/' + s.handle]
  return channel
}

// The 202 as Grayjay writes it: members equal to their default left out, members Orba does not
// read added, one of them a number beyond double precision.
function gjSubscriptionsBody () {
  const subscriptions = gjState.subscriptions.map((s) => ({
    channel: s.channel,
    doNotifications: false,
    doFetchLive: false,
    doFetchStreams: true,
    doFetchVideos: true,
    doFetchPosts: false,
    lastVideo: 'LAST_VIDEO',
    lastVideoUpdate: 'LAST_VIDEO',
    creationTime: s.creationTime
  }))
  return JSON.stringify({ subscriptions, subscriptionRemovals: gjState.removals })
    .replace(/"LAST_VIDEO"/g, '31556889864403199')
}

// A JSON body of about `bytes` bytes that gzip shrinks little.
function gjIgnoredBody (bytes) {
  const items = []
  let size = 2
  let block = Buffer.from('ignored package')
  while (size < bytes) {
    block = crypto.createHash('sha256').update(block).digest()
    const text = block.toString('base64') + block.toString('hex')
    items.push(text)
    size += text.length + 3
  }
  return JSON.stringify(items)
}

// Every answer, encoded once: its gzip does not change between connections.
const gjIgnored = {}
for (const sub of [204, 205, 206]) {
  const bytes = (gj.ignored || {})[sub]
  gjIgnored[sub] = zlib.gzipSync(Buffer.from(bytes ? gjIgnoredBody(bytes) : '[]'), { level: 6 })
}
const gjHistoryItems = Array.isArray(gj.history) ? gj.history
  : gj.history ? Array.from({ length: gj.history.count }, (_, i) => historyItem(gj.history.prefix + pad(i, 10), i))
    : []
const gjHistory = zlib.gzipSync(Buffer.from(JSON.stringify(gjHistoryItems)), { level: 6 })

function gjSend (ch, sub, payload) {
  const frames = payload.length > 65512
    ? ch.streamFrames(4, sub, 1, payload, false)
    : [ch.frame(packet(4, sub, 1, payload))]
  for (const f of frames) ch.socket.write(f)
}

// A line on stdin, as the person at the device answers.
const stdinLines = []
let stdinWaiter = null
let stdinBuffer = ''
process.stdin.on('data', (d) => {
  stdinBuffer += d.toString('utf8')
  let nl
  while ((nl = stdinBuffer.indexOf('\n')) >= 0) {
    stdinLines.push(stdinBuffer.slice(0, nl))
    stdinBuffer = stdinBuffer.slice(nl + 1)
  }
  if (stdinWaiter && stdinLines.length) { const w = stdinWaiter; stdinWaiter = null; w() }
})
// The next line, or nothing once the connection closed first.
async function stdinLine (reader) {
  while (!stdinLines.length) {
    if (reader.closed) return undefined
    await Promise.race([new Promise((resolve) => { stdinWaiter = resolve }), sleep(20)])
  }
  return stdinLines.shift()
}

function gjEvent (event) { process.stdout.write(JSON.stringify(event) + '\n') }

// Grayjay's rules for a 202 it receives.
function gjMerge (pkg, report) {
  const added = []
  for (const s of pkg.subscriptions || []) {
    const urls = [s.channel.url].concat(s.channel.urlAlternatives || [])
    if (gjState.subscriptions.some((stored) => urls.includes(stored.channel.url))) continue
    const removedAt = gjState.removals[s.channel.url]
    if (removedAt !== undefined && !((s.creationTime || 0) > removedAt)) continue
    gjState.subscriptions.push({ channel: s.channel, creationTime: s.creationTime || 0 })
    added.push(s.channel.url)
  }
  for (const [url, at] of Object.entries(pkg.subscriptionRemovals || {})) {
    const i = gjState.subscriptions.findIndex((stored) => stored.channel.url.toLowerCase() === url.toLowerCase())
    if (i >= 0 && at > gjState.subscriptions[i].creationTime) gjState.subscriptions.splice(i, 1)
    if (gjState.removals[url] === undefined || at > gjState.removals[url]) gjState.removals[url] = at
  }
  report.added = (report.added || []).concat(added)
}

async function runGrayjay (ch, socket, reader, report, notice) {
  const remote = report.remoteStatic
  if (gj.pairingCode !== undefined && report.nLength > 0 && report.pairingCode !== gj.pairingCode) {
    report.refused = 'pairing code'
    socket.destroy()
    return
  }
  const m = await notice()
  if (m.opcode !== 2 || m.sub !== 0) throw new Error('expected an authorized notice')
  const idLength = m.payload[0]
  const nameLength = m.payload[1 + idLength]
  if (idLength > 64 || nameLength > 64) {
    report.refused = 'notice too long'
    socket.destroy()
    return
  }
  if (!gj.trusted && !gjState.known.has(remote)) {
    if (!(report.nLength > 0)) {
      report.refused = 'unknown key'
      ch.send(2, 1, 0, Buffer.alloc(0))
      socket.end()
      return
    }
    gjEvent({ event: 'prompt', key: remote })
    const answer = await stdinLine(reader)
    report.answered = answer
    if (answer !== 'allow') {
      report.refused = 'denied'
      ch.send(2, 1, 0, Buffer.alloc(0))
      socket.end()
      return
    }
    gjState.known.add(remote)
  }
  if (reader.closed) return
  ch.authorized('Grayjay Desktop')
  // Its own request, on every new session.
  ch.send(4, 150, 1, zlib.gzipSync(Buffer.from(JSON.stringify({ publicKey: keyText, lastHistory: 0, lastSubscription: 0 }))))

  let lastPong = Date.now()
  const pinger = setInterval(() => {
    if (Date.now() - lastPong > 30000) { report.closedForPongs = true; socket.destroy(); return }
    if (!socket.destroyed) ch.send(0, 0, 0, Buffer.alloc(0))
  }, gj.pingEvery || 5000)
  report.pongs = 0
  let wantPong206 = false
  try {
    for (;;) {
      let r
      try { r = await ch.receive() } catch (e) {
        if (e.message === 'closed') return
        throw e
      }
      if (r.opcode === 0) { ch.send(1, 0, 0, Buffer.alloc(0)); continue }
      if (r.opcode === 1) {
        report.pongs++
        lastPong = Date.now()
        if (wantPong206) { wantPong206 = false; gjEvent({ event: 'pong206' }) }
        continue
      }
      if (r.opcode !== 4) continue
      const body = r.encoding === 1 ? zlib.gunzipSync(r.payload) : r.payload
      if (r.sub === 150) {
        report.stateExchange = body.toString('utf8')
        if (gj.holdAfter150) {
          gjEvent({ event: 'request' })
          await stdinLine(reader)
        }
        gjSend(ch, 202, zlib.gzipSync(Buffer.from(gjSubscriptionsBody())))
        gjSend(ch, 204, gjIgnored[204])
        gjSend(ch, 205, gjIgnored[205])
        if (gj.desktop) gjSend(ch, 205, gjIgnored[205])
        gjSend(ch, 206, gjIgnored[206])
        if (gj.pingAfter206) { wantPong206 = true; ch.send(0, 0, 0, Buffer.alloc(0)) }
        if (gjHistoryItems.length) gjSend(ch, 203, gjHistory)
      } else if (r.sub === 202) {
        const text = body.toString('utf8')
        report.package = { length: body.length, text: body.length <= 100000 ? text : undefined }
        gjMerge(JSON.parse(text), report)
      } else {
        report.otherData = (report.otherData || []).concat([r.sub])
      }
    }
  } finally {
    clearInterval(pinger)
    report.stored = gjState.subscriptions.map((s) => ({ url: s.channel.url, creationTime: s.creationTime }))
    report.removals = gjState.removals
  }
}

async function handle (socket) {
  const report = { scenario: args.scenario, connection: connectionCount++ }
  const reader = new Reader(socket)
  const empty = Buffer.alloc(0)
  try {
    report.version = (await reader.read(4)).readUInt32LE(0)
    if (args.scenario === 'trickle-version') {
      for (const b of i32(args.version)) { if (reader.closed) break; socket.write(Buffer.from([b])); await sleep(700) }
    } else {
      socket.write(i32(args.version))
    }
    if (args.version < 4) { await reader.read(1); return report }

    const size = (await reader.read(4)).readUInt32LE(0)
    const body = await reader.read(size)
    report.appId = body.readUInt32LE(0)
    const nLength = body.readUInt32LE(4)
    report.nLength = nLength
    const { noise, cipherState } = makeNoise()
    if (nLength > 0) {
      const n = noise.initialize('N', false, empty, staticKeys)
      const code = Buffer.alloc(65535)
      noise.readMessage(n, body.subarray(8, 8 + nLength), code)
      report.pairingCode = code.subarray(0, noise.readMessage.bytes).toString('utf8')
    }
    const ik = noise.initialize('IK', false, empty, staticKeys)
    noise.readMessage(ik, body.subarray(8 + nLength), Buffer.alloc(512))
    report.remoteStatic = Buffer.from(ik.rs).toString('base64')

    if (args.scenario === 'close') { socket.destroy(); return report }
    if (args.scenario === 'oversized') { socket.write(u32(70000)); await reader.read(1); return report }
    if (args.scenario === 'short-reply') { socket.write(Buffer.concat([u32(47), Buffer.alloc(47)])); await reader.read(1); return report }

    const reply = Buffer.alloc(512)
    const split = noise.writeMessage(ik, empty, reply)
    const msg2 = Buffer.from(reply.subarray(0, noise.writeMessage.bytes))
    if (args.scenario === 'corrupt-tag') msg2[msg2.length - 1] ^= 0x01
    socket.write(Buffer.concat([u32(msg2.length), msg2]))
    // noise-protocol hands the split halves out by who wrote last; the responder of IK
    // sends with the second cipher.
    const ch = new Channel(socket, reader, split.rx, split.tx, cipherState)

    report.notices = []
    const readNotice = async () => {
      const m = await ch.receive()
      if (m.opcode === 2) report.notices.push({ sub: m.sub, name: m.payload.subarray(2 + m.payload[0]).toString('utf8'), idLength: m.payload[0] })
      return m
    }

    switch (args.scenario) {
      case 'exchange':
        await runExchange(ch, socket, reader, report, readNotice)
        if (socket.destroyed) return report
        break
      case 'grayjay':
        await runGrayjay(ch, socket, reader, report, readNotice)
        return report
      case 'authorize':
      case 'stream':
      case 'receive': {
        await readNotice()
        ch.send(0, 0, 0, empty)
        const pong = await ch.receive()
        report.pong = pong.opcode === 1
        ch.send(4, 202, 0, Buffer.from('dropped before authorization'))
        ch.authorized('Grayjay Test')
        if (args.scenario === 'stream') {
          ch.sendStream(4, 203, 1, zlib.gzipSync(streamPayload()))
        }
        if (args.scenario === 'receive') {
          const m = await ch.receive()
          const plain = m.encoding === 1 ? zlib.gunzipSync(m.payload) : m.payload
          report.data = { opcode: m.opcode, sub: m.sub, encoding: m.encoding, length: plain.length, sha256: crypto.createHash('sha256').update(plain).digest('hex') }
        }
        break
      }
      case 'unauthorize':
        await readNotice()
        ch.send(2, 1, 0, empty)
        break
      case 'silent':
        await readNotice()
        break
      case 'chatty':
        await readNotice()
        while (!reader.closed) { ch.send(0, 0, 0, empty); ch.send(4, 202, 0, Buffer.from('noise')); await sleep(50) }
        break
      case 'trickle': {
        await readNotice()
        const frame = ch.frame(packet(2, 0, 0, empty))
        for (const b of frame) { if (reader.closed) break; socket.write(Buffer.from([b])); await sleep(100) }
        break
      }
      default:
        throw new Error('unknown scenario ' + args.scenario)
    }
    // Keep reading until the other side closes.
    try { for (;;) await readNotice() } catch (e) {}
  } catch (e) {
    report.error = String(e.message || e)
  }
  return report
}

let remaining = args.connections
const server = net.createServer((socket) => {
  socket.setNoDelay(true)
  handle(socket).then((report) => {
    socket.destroy()
    process.stdout.write(JSON.stringify(report) + '\n')
    if (--remaining <= 0) { server.close(); process.exit(0) }
  })
})
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n')
})
process.stdin.on('end', () => process.exit(0))
process.stdin.resume()
