"""Images the stylesheets draw in place of costly effects, made by scripts from the style's own
tokens: the committed images must be what the script makes of the tokens as they stand."""
from __future__ import annotations

import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


def test_glass_shadow_images_follow_the_tokens(tmp_path):
    subprocess.run([sys.executable, str(REPO / "scripts/glass-shadow.py"), str(tmp_path)], check=True, timeout=300)
    for theme in ("light", "dark"):
        name = f"glass-shadow-{theme}.png"
        assert (tmp_path / name).read_bytes() == (REPO / "ui/style" / name).read_bytes(), (
            f"{name} is not what scripts/glass-shadow.py makes of --glass-shadow: run it again")


def test_glass_shadow_script_refuses_a_shadow_it_cannot_draw(tmp_path):
    """A token changed to a shadow the images have no room for must fail, not draw a cut one."""
    style = tmp_path / "ui/style"
    style.mkdir(parents=True)
    (tmp_path / "scripts").mkdir()
    css = (REPO / "ui/style/main.css").read_text()
    (style / "main.css").write_text(css.replace("0 10px 40px #10182821", "0 30px 90px #10182821", 1))
    script = tmp_path / "scripts/glass-shadow.py"
    script.write_text((REPO / "scripts/glass-shadow.py").read_text())
    r = subprocess.run([sys.executable, str(script), str(tmp_path)], capture_output=True, text=True, timeout=300)
    assert r.returncode != 0 and "reaches further" in r.stderr
    assert not (tmp_path / "glass-shadow-light.png").exists()
