import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.ts';

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      projects: [
        {
          extends: true,
          test: {
            name: 'unit',
            environment: 'jsdom',
            include: ['tests/unit/**/*.test.{ts,tsx}'],
            setupFiles: ['tests/unit/setup.ts'],
            // Typing a form key by key in jsdom takes seconds on a loaded machine.
            testTimeout: 30_000,
          },
        },
        {
          extends: true,
          test: {
            name: 'page',
            environment: 'node',
            include: ['tests/page/**/*.test.ts'],
            globalSetup: ['tests/page/global-setup.ts'],
            // A whole walk through the pages in a browser, on a loaded machine.
            testTimeout: 90_000,
            hookTimeout: 90_000,
            // A page's answer to an event can take more than a second there too.
            expect: { poll: { timeout: 10_000 } },
          },
        },
      ],
    },
  }),
);
