// Runs bs58, tweetnacl and Node's Buffer over inputs written by our side and
// writes their answers back, so that both implementations can be compared.
// Usage: node crosscheck.js INPUT.json OUTPUT.json
//
// INPUT: { base58_encode: [hex], base58_decode: [text], base64_encode: [hex],
//          ed25519: [{ seed: hex, message: hex }] }
// OUTPUT: { base58_encode: [text], base58_decode: [hex | null],
//           base64_encode: [text], ed25519: [{ public_key: hex, signature: hex }] }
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

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const output = {
  base58_encode: input.base58_encode.map((h) => bs58.encode(bytes(h))),
  base58_decode: input.base58_decode.map(decode58),
  base64_encode: input.base64_encode.map((h) => Buffer.from(h, 'hex').toString('base64')),
  ed25519: input.ed25519.map(ed25519),
};
fs.writeFileSync(process.argv[3], JSON.stringify(output));
