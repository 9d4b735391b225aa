// Runs bs58, tweetnacl and Node's Buffer over inputs written by our side and
// writes their answers back, so that both implementations can be compared.
// Usage: node crosscheck.js INPUT.json OUTPUT.json
//
// INPUT: { base58_encode: [hex], base58_decode: [text], base64_encode: [hex],
//          ed25519: [{ seed: hex, message: hex }],
//          ed25519_verify: [{ public_key: hex, message: hex, signature: hex }] }
//        (any list may be left out)
// OUTPUT: { base58_encode: [text], base58_decode: [hex | null],
//           base64_encode: [text], ed25519: [{ public_key: hex, signature: hex }],
//           ed25519_verify: [bool] }
'use strict';

const fs = require('fs');
const bs58 = require('bs58').default;
const nacl = require('tweetnacl');

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const bytes = (text) => Uint8Array.from(Buffer.from(text, 'hex'));

function decode58(text) {
  try {
    return hex(bs58.decode(text));
  } catch (e) {
    return null;
  }
}

function ed25519({ seed, message }) {
  const pair = nacl.sign.keyPair.fromSeed(bytes(seed));
  return {
    public_key: hex(pair.publicKey),
    signature: hex(nacl.sign.detached(bytes(message), pair.secretKey)),
  };
}

function verify({ public_key, message, signature }) {
  return nacl.sign.detached.verify(bytes(message), bytes(signature), bytes(public_key));
}

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const list = (key) => input[key] || [];
const output = {
  base58_encode: list('base58_encode').map((h) => bs58.encode(bytes(h))),
  base58_decode: list('base58_decode').map(decode58),
  base64_encode: list('base64_encode').map((h) => Buffer.from(h, 'hex').toString('base64')),
  ed25519: list('ed25519').map(ed25519),
  ed25519_verify: list('ed25519_verify').map(verify),
};
fs.writeFileSync(process.argv[3], JSON.stringify(output));
