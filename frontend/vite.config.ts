import { readFileSync } from 'node:fs';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

const logoFile = 'logo_transparent_200_white_border.png';

// The splash page and the setup wizard load the logo by its plain root name,
// the sidebar by the hashed name the bundle gives it: ship both from one file.
function logoAtRoot(): Plugin {
  return {
    name: 'quorvel-logo-at-root',
    apply: 'build',
    generateBundle() {
      this.emitFile({
        type: 'asset',
        fileName: logoFile,
        source: readFileSync(new URL(`./src/assets/${logoFile}`, import.meta.url)),
      });
    },
  };
}

export default defineConfig({
  plugins: [react(), logoAtRoot()],
  build: {
    // Images stay files of their own, under the asset table's content policy.
    assetsInlineLimit: 0,
    // The chart libraries make the bundles large; they are served from the binary's asset table.
    chunkSizeWarningLimit: 1500,
  },
});
