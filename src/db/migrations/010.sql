-- Every category gets a colour. Categories without one take the palette entry picked by their id, so the colours
-- of a starter set differ from each other; colours already chosen are left alone. The palette must stay in step
-- with CATEGORY_PALETTE in the program.

WITH palette(slot, color) AS (
    VALUES
        (0, '#4f6849'), (1, '#c4452d'), (2, '#e0a52a'), (3, '#274b8a'), (4, '#7c5e3c'), (5, '#8b6f8e'),
        (6, '#3a8a7c'), (7, '#c47a2d'), (8, '#6b7b8d'), (9, '#2b2118'), (10, '#d4726a'), (11, '#7ba37e'),
        (12, '#c8a55a'), (13, '#6b8cae'), (14, '#a07eae'), (15, '#5b9ea6'), (16, '#c77d9e'), (17, '#8b8b6e')
)
UPDATE categories
SET color = (SELECT palette.color FROM palette WHERE palette.slot = (categories.id - 1) % 18)
WHERE color IS NULL;
