'use strict'
// Writes the deterministic Noise vectors (JSON on stdout) that the C++ tests must reproduce
// byte for byte: IK messages 1 and 2, transport messages both ways, an N message, and a
// device key derived from a fixed secret. Every key is fixed, ephemerals included.
//
//   node tools/interop/noise/vectors.js > tests/fixtures/noise/vectors.json

const crypto = require('crypto')
const { keyPair, makeNoise, encrypt, decrypt } = require('./common')

const sha256 = (text) => crypto.createHash('sha256').update(text).digest()
const hex = (b) => Buffer.from(b).toString('hex')
const utf8 = (s) => Buffer.from(s, 'utf8')

// Private keys: hashes of fixed labels, so the file documents where they came from.
const keys = {
  initiatorStatic: sha256('orba noise vector: initiator static'),
  initiatorEphemeral: sha256('orba noise vector: initiator ephemeral'),
  responderStatic: sha256('orba noise vector: responder static'),
  responderEphemeral: sha256('orba noise vector: responder ephemeral'),
  pairingEphemeral: sha256('orba noise vector: pairing ephemeral')
}

function ikVector () {
  const initiator = makeNoise([keys.initiatorEphemeral])
  const responder = makeNoise([keys.responderEphemeral])
  const is = keyPair(keys.initiatorStatic)
  const rs = keyPair(keys.responderStatic)
  const empty = Buffer.alloc(0)
  const i = initiator.noise.initialize('IK', true, empty, is, null, rs.publicKey)
  const r = responder.noise.initialize('IK', false, empty, rs)

  const messages = []
  const payload1 = empty
  const m1 = Buffer.alloc(512)
  initiator.noise.writeMessage(i, payload1, m1)
  const msg1 = m1.subarray(0, initiator.noise.writeMessage.bytes)
  const got1 = Buffer.alloc(512)
  responder.noise.readMessage(r, msg1, got1)
  messages.push({ payload: hex(payload1), message: hex(msg1) })

  const payload2 = utf8('responder handshake payload')
  const m2 = Buffer.alloc(512)
  const rSplit = responder.noise.writeMessage(r, payload2, m2)
  const msg2 = m2.subarray(0, responder.noise.writeMessage.bytes)
  const got2 = Buffer.alloc(512)
  const iSplit = initiator.noise.readMessage(i, msg2, got2)
  if (!got2.subarray(0, initiator.noise.readMessage.bytes).equals(payload2)) throw new Error('payload 2')
  messages.push({ payload: hex(payload2), message: hex(msg2) })

  // noise-protocol 3.x returns the split halves by who wrote the last handshake message
  // (the writer gets the first cipher as tx), not by role. The Noise framework, and the
  // Grayjay devices, give the initiator the first cipher for sending: in IK, where the
  // responder writes last, both halves are swapped back here.
  const initiatorTx = iSplit.rx
  const initiatorRx = iSplit.tx
  const responderTx = rSplit.rx
  const responderRx = rSplit.tx

  const transport = []
  const plan = [
    ['initiator', utf8('first transport message from the initiator')],
    ['responder', utf8('first reply')],
    ['initiator', empty],
    ['responder', Buffer.alloc(300, 0xa5)],
    ['initiator', utf8('third')]
  ]
  for (const [from, payload] of plan) {
    const [tx, rx, cs] = from === 'initiator'
      ? [initiatorTx, responderRx, initiator.cipherState]
      : [responderTx, initiatorRx, responder.cipherState]
    const message = encrypt(cs, tx, payload)
    if (!decrypt(cs, rx, message).equals(payload)) throw new Error('transport round trip')
    transport.push({ from, payload: hex(payload), message: hex(message) })
  }

  return {
    protocol: 'Noise_IK_25519_ChaChaPoly_BLAKE2b',
    prologue: '',
    initiator_static: hex(keys.initiatorStatic),
    initiator_ephemeral: hex(keys.initiatorEphemeral),
    responder_static: hex(keys.responderStatic),
    responder_ephemeral: hex(keys.responderEphemeral),
    initiator_static_public: hex(is.publicKey),
    responder_static_public: hex(rs.publicKey),
    messages,
    transport
  }
}

function nVector () {
  const sender = makeNoise([keys.pairingEphemeral])
  const receiver = makeNoise([])
  const rs = keyPair(keys.responderStatic)
  const empty = Buffer.alloc(0)
  const s = sender.noise.initialize('N', true, empty, null, null, rs.publicKey)
  const r = receiver.noise.initialize('N', false, empty, rs)
  const payload = utf8('483-902-117')
  const out = Buffer.alloc(512)
  sender.noise.writeMessage(s, payload, out)
  const message = out.subarray(0, sender.noise.writeMessage.bytes)
  const got = Buffer.alloc(512)
  receiver.noise.readMessage(r, message, got)
  if (!got.subarray(0, receiver.noise.readMessage.bytes).equals(payload)) throw new Error('N payload')
  return {
    protocol: 'Noise_N_25519_ChaChaPoly_BLAKE2b',
    prologue: '',
    responder_static: hex(keys.responderStatic),
    initiator_ephemeral: hex(keys.pairingEphemeral),
    payload: hex(payload),
    message: hex(message)
  }
}

// The device key: SHA-256 over the fixed 34-byte label (33 characters and a zero byte) and
// the secret, used as an X25519 private key.
function deviceKeyVector () {
  const label = 'vesk-orba/grayjay-sync/device-key'
  if (label.length !== 33) throw new Error('label length')
  const secret = Buffer.from('a fixed secret of 32 bytes here!', 'utf8')
  const material = crypto.createHash('sha256')
    .update(Buffer.concat([Buffer.from(label, 'ascii'), Buffer.alloc(1), secret]))
    .digest()
  const { publicKey } = keyPair(material)
  return { label, secret: hex(secret), public_key_base64: publicKey.toString('base64') }
}

const out = { ik: ikVector(), n: nVector(), device_key: deviceKeyVector() }
process.stdout.write(JSON.stringify(out, null, 2) + '\n')
