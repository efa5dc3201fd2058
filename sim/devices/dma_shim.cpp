// Model added with its driver.
