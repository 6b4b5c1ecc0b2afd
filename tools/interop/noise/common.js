'use strict'
// Shared pieces of the Noise peer and the vector generator: the `noise-protocol` package
// (25519, ChaChaPoly, BLAKE2b) with an optional queue of fixed ephemeral keys, and X25519
// public keys computed with Node's own crypto.

const crypto = require('crypto')
const noiseProtocol = require('noise-protocol')
const baseDh = require('noise-protocol/dh')()
const makeHash = require('noise-protocol/hash')
const makeCipher = require('noise-protocol/cipher')
const makeCipherState = require('noise-protocol/cipher-state')
const makeSymmetricState = require('noise-protocol/symmetric-state')

// PKCS#8 wrapper of a raw X25519 private key.
const PKCS8_X25519_PREFIX = Buffer.from('302e020100300506032b656e04220420', 'hex')

function x25519Public (privateKey) {
  const key = crypto.createPrivateKey({
    key: Buffer.concat([PKCS8_X25519_PREFIX, Buffer.from(privateKey)]),
    format: 'der',
    type: 'pkcs8'
  })
  const jwk = crypto.createPublicKey(key).export({ format: 'jwk' })
  return Buffer.from(jwk.x, 'base64url')
}

function keyPair (privateKey) {
  return { publicKey: x25519Public(privateKey), secretKey: Buffer.from(privateKey) }
}

// A Noise instance whose ephemeral keys come from `ephemerals` (a list of 32-byte private
// keys, taken in order) while any are left, and from the system's randomness afterwards.
function makeNoise (ephemerals = []) {
  const queue = ephemerals.slice()
  const dh = Object.assign({}, baseDh, {
    generateKeypair (pk, sk) {
      if (queue.length === 0) return baseDh.generateKeypair(pk, sk)
      const next = queue.shift()
      sk.set(next)
      if (pk) pk.set(x25519Public(next))
    }
  })
  const hash = makeHash({ dh })
  const cipher = makeCipher()
  const cipherState = makeCipherState({ cipher })
  const symmetricState = makeSymmetricState({ hash, cipherState })
  const noise = noiseProtocol.createHandshake({ dh, hash, cipher, cipherState, symmetricState })
  return { noise, cipherState }
}

// Transport encryption over a split half ({tx, rx} state buffers), empty associated data.
function encrypt (cipherState, state, plaintext) {
  const out = Buffer.alloc(plaintext.length + cipherState.MACLEN)
  cipherState.encryptWithAd(state, out, Buffer.alloc(0), plaintext)
  return out.subarray(0, cipherState.encryptWithAd.bytesWritten)
}

function decrypt (cipherState, state, ciphertext) {
  const out = Buffer.alloc(Math.max(0, ciphertext.length - cipherState.MACLEN))
  cipherState.decryptWithAd(state, out, Buffer.alloc(0), ciphertext)
  return out.subarray(0, cipherState.decryptWithAd.bytesWritten)
}

module.exports = { x25519Public, keyPair, makeNoise, encrypt, decrypt }
