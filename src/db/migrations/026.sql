-- Categories made without an order had none, and a missing order sorts before every number, so the newest category
-- came first in every list and was the one chosen by default. Each such category is numbered after the others of
-- its profile, in the order they were made.

CREATE TEMP TABLE category_order AS
SELECT id,
       (SELECT coalesce(max(o.sort_order), 0) FROM categories o WHERE o.person_id IS c.person_id)
           + row_number() OVER (PARTITION BY person_id ORDER BY id) AS sort_order
FROM categories c
WHERE sort_order IS NULL;

UPDATE categories SET sort_order = (SELECT n.sort_order FROM category_order n WHERE n.id = categories.id)
WHERE id IN (SELECT id FROM category_order);

DROP TABLE category_order;
