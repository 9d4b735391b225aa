import './quietConsole';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './frame/AppRoot';
import './styles/index.css';

createRoot(document.getElementById('root')!).render(<AppRoot />);
