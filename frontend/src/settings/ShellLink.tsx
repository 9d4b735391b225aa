import type { ReactNode } from 'react';
import { openExternalLink } from '../shared/openExternal';

// A provider's page, opened in the system's browser through the shell.
export function ShellLink({ href, children }: { href: string; children: ReactNode }) {
  return (
    <a
      href={href}
      onClick={(event) => {
        event.preventDefault();
        void openExternalLink(href);
      }}
    >
      {children}
    </a>
  );
}
