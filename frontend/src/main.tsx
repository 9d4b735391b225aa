import './quietConsole';
import { createRoot } from 'react-dom/client';
import { takeToken } from './bridge';
import { AppRoot } from './frame/AppRoot';
import './styles/index.css';

takeToken();
createRoot(document.getElementById('root')!).render(<AppRoot />);
